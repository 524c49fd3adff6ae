// The I/O requests of the claimed DCBs: sorted by function, the immediate ones answered at once,
// the reads and media checks queued on their DCB and served by one drain at a time through the
// image engine, and the generic IOCTLs of CD audio.
#include <cstring>

#include "drivers/win9x/VcdPdr.h"

namespace {

void Complete(IOP* iop, USHORT status) {
  iop->IOP_ior.IOR_status = status;
  iop->IOP_callback(iop);
}

// One run into buffer from *sector: count cooked sectors, or count bytes of whole raw sectors.
// *sector moves past what was read; *moved says whether anything was.
bool TransferRun(VcdNode* node, std::uint32_t* sector, ULONG count, void* buffer, bool raw,
                 bool* moved) {
  if (buffer == nullptr) {
    return false;
  }
  VcdPdrImageFile file(node->drive.fileHandle);
  if (!raw) {
    // A run that ends past the last sector number the request can name reads nothing.
    if (static_cast<std::uint64_t>(*sector) + count > 0x100000000ull) {
      return false;
    }
    if (count == 0) {
      return true;
    }
    if (!gPdr.engine->ReadImageSectors(file, node->drive, *sector, count, buffer)) {
      return false;
    }
    *sector += count;
    *moved = true;
    return true;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  for (ULONG left = count; left >= kPdrRawSectorSize; left -= kPdrRawSectorSize) {
    if (*sector == 0xFFFFFFFFu) {
      return false;
    }
    if (gPdr.engine->ReadImageSector(file, node->drive, *sector, out, true) <= 0) {
      return false;
    }
    ++*sector;
    out += kPdrRawSectorSize;
    *moved = true;
  }
  return true;
}

USHORT Transfer(VcdNode* node, IOR& ior) {
  bool raw = (ior.IOR_flags & IORF_CHAR_COMMAND) != 0;
  std::uint32_t sector = ior.IOR_start_addr[0];
  bool moved = false;
  if ((ior.IOR_flags & IORF_SCATTER_GATHER) == 0) {
    return TransferRun(node, &sector, ior.IOR_xfer_count, ior.IOR_buffer_ptr, raw, &moved)
               ? IORS_SUCCESS
               : IORS_READ_ERROR;
  }
  for (const auto* pair = static_cast<const SGD*>(ior.IOR_buffer_ptr);
       pair != nullptr && pair->SG_buff_size != 0 && pair->SG_buff_ptr != nullptr; ++pair) {
    if (!TransferRun(node, &sector, pair->SG_buff_size, pair->SG_buff_ptr, raw, &moved)) {
      return IORS_READ_ERROR;
    }
  }
  return moved ? IORS_SUCCESS : IORS_NO_MEDIA;
}

USHORT Serve(IOP* iop) {
  IOR& ior = iop->IOP_ior;
  ULONG index = iop->IOP_physical_dcb->DCB_target_id;
  VcdNode* node = VcdFindDrive(index);
  if (gPdr.ready == 0 || node == nullptr) {
    return IORS_NOT_READY;
  }
  if (node->drive.fileHandle == 0) {
    return IORS_NO_MEDIA;
  }
  if (ior.IOR_func == IOR_MEDIA_CHECK || ior.IOR_func == IOR_MEDIA_CHECK_RESET) {
    return node->drive.mounted != 0 ? IORS_MEDIA_CHANGED : IORS_SUCCESS;
  }
  return Transfer(node, ior);
}

// Requests of all drives are served one at a time by whichever caller started the drain.
void QueueAndServe(IOP* iop) {
  DCB* dcb = iop->IOP_physical_dcb;
  VcdDrp.DRP_ilb->ILB_enqueue_iop(iop, dcb);
  if ((dcb->DCB_port_flags & DCB_PORT_DRAIN) != 0) {
    return; // the running drain takes it
  }
  dcb->DCB_port_flags |= DCB_PORT_DRAIN;
  IOP* next = VcdDrp.DRP_ilb->ILB_dequeue_iop(dcb);
  while (next != nullptr) {
    Complete(next, Serve(next));
    next = nullptr;
    for (ULONG i = 0; i < gPdr.claimedCount && next == nullptr; ++i) {
      next = VcdDrp.DRP_ilb->ILB_dequeue_iop(gPdr.claimed[i]);
    }
  }
  dcb->DCB_port_flags &= static_cast<BYTE>(~DCB_PORT_DRAIN);
}

void SetIoctlStatus(IOR& ior, USHORT status) {
  ior.IOR_status = status;
  ior.IOR_ioctl_return = status;
}

// A generic IOCTL of an image that answers no CD audio.
USHORT PlainIoctl(IOR& ior) {
  auto* b = static_cast<unsigned char*>(ior.IOR_ioctl_buffer_ptr);
  switch (ior.IOR_ioctl_function) {
  case 0xCD0B:
    return IORS_SUCCESS;
  case 0xCD02:
    if (b != nullptr) {
      std::memset(b + 4, 0, 4);
    }
    return IORS_SUCCESS;
  default:
    return IORS_NOT_SUPPORTED;
  }
}

void GenericIoctl(IOP* iop) {
  IOR& ior = iop->IOP_ior;
  VcdNode* node = VcdFindDrive(iop->IOP_physical_dcb->DCB_target_id);
  USHORT status = IORS_NOT_SUPPORTED;
  if (gPdr.ready == 0) {
    status = IORS_NOT_READY;
  } else if (node != nullptr && node->drive.mounted != 0) {
    status =
        VcdAnswersAudio(*node) ? VcdAudioIoctl(*node, iop->IOP_physical_dcb, ior) : PlainIoctl(ior);
  }
  SetIoctlStatus(ior, status);
  iop->IOP_callback(iop);
}

} // namespace

void VcdIopCalldown(IOP* iop) {
  IOR& ior = iop->IOP_ior;
  switch (ior.IOR_func) {
  case IOR_READ:
    if (ior.IOR_start_addr[0] < 16) {
      Complete(iop, IORS_INVALID_SECTOR);
    } else {
      QueueAndServe(iop);
    }
    break;
  case IOR_MEDIA_CHECK:
  case IOR_MEDIA_CHECK_RESET:
    QueueAndServe(iop);
    break;
  case IOR_WRITE:
  case IOR_VERIFY:
  case IOR_CANCEL:
  case IOR_WRITEV:
  case IOR_REQUEST_SENSE:
    Complete(iop, IORS_NOT_SUPPORTED);
    break;
  case IOR_LOAD_MEDIA:
  case IOR_LOCK_MEDIA:
  case IOR_UNLOCK_MEDIA:
  case IOR_COMPUTE_GEOM:
    Complete(iop, IORS_SUCCESS);
    break;
  case IOR_EJECT_MEDIA:
    if (char letter = VcdLetterOfDrive(iop->IOP_physical_dcb->DCB_target_id); letter != 0) {
      gPdr.events.PostEject(letter);
    }
    Complete(iop, IORS_SUCCESS);
    break;
  case IOR_GEN_IOCTL:
    GenericIoctl(iop);
    break;
  default:
    Complete(iop, IORS_NOT_SUPPORTED);
    break;
  }
}
