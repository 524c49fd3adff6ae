/*
 * Builds an ISO 9660 image with a Joliet volume from a CFileTree, reads an existing image's
 * directories back into a tree, and extracts tree items to disk. Make runs Layout, which flattens
 * the tree breadth first into entries_ and plans every sector, storing extents and sizes in the
 * FILENODEs. MakeStages then writes the image in that planned order while ExpectPosition checks
 * the sink against each planned extent. Load and Expand read the source image through reader, and
 * Make and Expand reopen it from the root node's sourcePath. Progress goes through callback_, and
 * a zero reply stops the work.
 */
#include "isoeditor/IsoImage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "isoeditor/IsoNames.h"
#include "qnvwin32/Paths.h"
#include "text/Gbk.h"

namespace {

constexpr char kCaption[] = "澜星碟影通";
constexpr char kCannotCreate[] = "创建文件失败！";
constexpr char kNoMemory[] = "内存不足！";
constexpr char kCannotOpen[] = "无法打开指定的ISO文件!";
constexpr UINT kReadFlags = CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary;

// Path-table numbers and directory sizes are 16-bit in the records that carry them.
constexpr std::size_t kMaxFolders = 65535;
constexpr std::uint64_t kMaxDirSectors = 0xFFFF;

// Rounds up to whole sectors: 2049 bytes need 2.
std::uint64_t SectorsFor(std::uint64_t bytes) {
  return (bytes + iso::kSectorSize - 1) / iso::kSectorSize;
}

// The local time's offset from GMT in 15-minute units, as the clock tells it now.
std::int8_t LocalGmtOffset() {
  SYSTEMTIME local{};
  SYSTEMTIME utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  FILETIME l{};
  FILETIME u{};
  if (!SystemTimeToFileTime(&local, &l) || !SystemTimeToFileTime(&utc, &u)) {
    return 0;
  }
  auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
  };
  // A FILETIME tick is 100 ns, so a minute is 600,000,000 ticks.
  double minutes = static_cast<double>(ticks(l) - ticks(u)) / 600000000.0;
  // Rounds to the nearest unit: 330 minutes give 22.
  auto units = static_cast<long>(minutes / 15.0 + (minutes >= 0 ? 0.5 : -0.5));
  // -48 to 52 covers offsets from -12 to +13 hours, the range an ISO 9660 date can hold.
  return static_cast<std::int8_t>(std::clamp(units, -48L, 52L));
}

// A view over the string's bytes; it is valid only while the string lives unchanged.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Each UTF-16 unit becomes two big-endian bytes, the form Joliet identifiers are stored in.
std::vector<std::uint8_t> Ucs2Be(std::u16string_view units) {
  std::vector<std::uint8_t> out(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    iso::PutBe16(&out[2 * i], units[i]);
  }
  return out;
}

// A missing path gives INVALID_FILE_ATTRIBUTES and so counts as no folder.
bool IsFolderAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

// One zeroed sector, reused for every padding write.
CIsoImage::CIsoImage() : zeroSector(iso::kSectorSize, 0) {}

CIsoImage::~CIsoImage() = default;

// Returns false when the tree has no usable root, a node is missing or has a reserved name, or a
// limit is passed; entries_ is then left partial. Each call rebuilds everything from the tree.
bool CIsoImage::Layout() {
  entries_.clear();
  CFileTree::Item root = tree_->GetRoot();
  if (root == 0 || tree_->GetNode(root) == nullptr) {
    return false;
  }
  entries_.push_back({root, tree_->GetNode(root), 0, 0, 0, {}, {}});
  std::vector<std::string_view> names;
  std::size_t folders = 0;
  // entries_ grows while it is walked: each folder's children are appended when the folder is
  // reached, so the list is breadth first and each folder's children sit together from firstChild.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!IsFolderKind(entries_[i].node->kind)) {
      continue;
    }
    // Files are skipped before this point, so only folders count against the limit.
    if (++folders > kMaxFolders) {
      return false;
    }
    entries_[i].firstChild = entries_.size();
    for (CFileTree::Item child = tree_->GetFirstChild(entries_[i].item); child != 0;
         child = tree_->GetNextSibling(child)) {
      FILENODE* node = tree_->GetNode(child);
      if (node == nullptr || iso::IsReservedName(node->name)) {
        return false;
      }
      entries_.push_back({child, node, i, 0, 0, {}, {}});
    }
    entries_[i].childCount = entries_.size() - entries_[i].firstChild;
    // Identifiers are made once here, so a rename while the image is written cannot move a
    // record out of the sectors its directory was given.
    names.clear();
    for (std::size_t c = entries_[i].firstChild; c < entries_.size(); ++c) {
      names.push_back(entries_[c].node->name);
      entries_[c].isoId = iso::IsoIdentifier(entries_[c].node->name);
    }
    std::vector<std::u16string> joliet = iso::JolietIdentifiers(names);
    for (std::size_t k = 0; k < joliet.size(); ++k) {
      entries_[entries_[i].firstChild + k].jolietId = std::move(joliet[k]);
    }
  }

  // Both tables start with 10 bytes for the root's record; each other folder adds its own record,
  // its Joliet identifier counted in two-byte units.
  std::uint64_t isoTable = 10;
  std::uint64_t jolietTable = 10;
  // Folders are numbered 1, 2, 3 and so on in entries_ order, the same order WritePathTable emits
  // them, so each record's parent number names the right record.
  std::uint16_t number = 1;
  entries_[0].node->dirNumber = 1;
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (IsFolderKind(e.node->kind)) {
      isoTable += iso::PathRecordLength(e.isoId.size());
      jolietTable += iso::PathRecordLength(2 * e.jolietId.size());
      e.node->dirNumber = ++number;
    }
  }
  // Sectors 0 to 15 are the system area and 16 to 18 the primary, Joliet and terminator
  // descriptors MakeStages writes, so planning starts at 19.
  std::uint64_t next = 19;
  // place returns the current sector and reserves whole sectors for the given bytes.
  auto place = [&next](std::uint64_t bytes) {
    std::uint64_t at = next;
    next += SectorsFor(bytes);
    return at;
  };
  isoPathTableSector = static_cast<std::uint32_t>(place(isoTable));
  jolietPathTableSector = static_cast<std::uint32_t>(place(jolietTable));
  isoPathTableSize = static_cast<std::uint32_t>(isoTable);
  jolietPathTableSize = static_cast<std::uint32_t>(jolietTable);

  // Directory sizes by the same rule the writing pass follows: a record that would reach a
  // sector's end starts the next sector.
  auto directorySectors = [this](const Entry& folder, bool joliet) {
    // 68 bytes are the '.' and '..' records, 34 each.
    std::uint64_t e = 68;
    for (std::size_t c = folder.firstChild; c < folder.firstChild + folder.childCount; ++c) {
      std::uint64_t h = joliet ? iso::DirRecordLength(2 * entries_[c].jolietId.size())
                               : iso::DirRecordLength(entries_[c].isoId.size());
      // Example: at e = 2000, a 48-byte record would reach 2048, so e moves to 2048; a 47-byte
      // record stays.
      if (e % iso::kSectorSize + h >= iso::kSectorSize) {
        e = SectorsFor(e) * iso::kSectorSize;
      }
      e += h;
    }
    return SectorsFor(e);
  };
  // All ISO directories come first, then all Joliet ones, each in entries_ order, matching the
  // order MakeStages writes them.
  for (int pass = 0; pass < 2; ++pass) {
    bool joliet = pass == 1;
    (joliet ? jolietDirsSector : isoDirsSector) = static_cast<std::uint32_t>(next);
    for (Entry& e : entries_) {
      if (!IsFolderKind(e.node->kind)) {
        continue;
      }
      std::uint64_t sectors = directorySectors(e, joliet);
      // Directory sector counts are stored in 16 bits.
      if (sectors > kMaxDirSectors) {
        return false;
      }
      (joliet ? e.node->jolietDirExtent : e.node->isoDirExtent) = static_cast<std::uint32_t>(next);
      (joliet ? e.node->jolietDirSectors : e.node->isoDirSectors) =
          static_cast<std::uint16_t>(sectors);
      next += sectors;
    }
  }
  // The type M tables follow the directories, so the sectors up to the Joliet root stay where
  // readers of older images of this editor expect them.
  isoPathTableMSector = static_cast<std::uint32_t>(place(isoTable));
  jolietPathTableMSector = static_cast<std::uint32_t>(place(jolietTable));
  // File data follows the type M tables, placed in entries_ order.
  dataSector = static_cast<std::uint32_t>(next);
  for (Entry& e : entries_) {
    if (IsFolderKind(e.node->kind)) {
      continue;
    }
    e.node->dataExtent = 0;
    // An empty file keeps extent 0 and takes no sector.
    if (e.node->size > 0) {
      e.node->dataExtent = static_cast<std::uint32_t>(next);
      next += SectorsFor(e.node->size);
      // Sector numbers are 32-bit in the records, so a layout past 0xFFFFFFFF sectors fails.
      if (next > 0xFFFFFFFFULL) {
        return false;
      }
    }
  }
  if (next > 0xFFFFFFFFULL) {
    return false;
  }
  totalSectors = static_cast<std::uint32_t>(next);
  return true;
}

// A null tree reuses the last one given. The result is totalSectors * 2048, or 0 when layout fails
// or memory runs out.
std::uint64_t CIsoImage::ComputeSize(CFileTree* tree) {
  if (tree != nullptr) {
    tree_ = tree;
  }
  if (tree_ == nullptr) {
    return 0;
  }
  try {
    return Layout() ? static_cast<std::uint64_t>(totalSectors) * iso::kSectorSize : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (CException* e) {
    e->Delete();
    return 0;
  }
}

// A zero reply throws Stop carrying keep, which Make's handler passes to the sink's Close.
void CIsoImage::Report(int percent, const std::string& text, bool keep) {
  if (callback_(percent, text.c_str(), user_) == 0) {
    throw Stop{keep};
  }
}

void CIsoImage::ReportPosition(const std::string& text, bool keep) {
  std::uint64_t position = sink_->GetPosition();
  std::uint64_t percent = 0;
  // Below 101 bytes the exact product is used; above, dividing by length / 100 keeps position *
  // 100 from overflowing. Example: length 1,000,000 and position 250,000 give 250,000 / 10,000 =
  // 25. With length 199 the unit is 1 and the quotient can pass 100, hence the clamp.
  if (imageLength_ < 101) {
    percent = imageLength_ == 0 ? 0 : position * 100 / imageLength_;
  } else {
    percent = position / (imageLength_ / 100);
  }
  Report(static_cast<int>(std::min<std::uint64_t>(percent, 100)), text, keep);
}

void CIsoImage::ExpectPosition(std::uint64_t bytes) {
  // A sink that lost or added bytes would put every later record at the wrong sector.
  if (sink_->GetPosition() != bytes) {
    throw Stop{false};
  }
}

void CIsoImage::WriteZeroSectors(std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    sink_->Write(zeroSector.data(), iso::kSectorSize);
  }
}

// bytes.size() must be a multiple of 2048; every caller sizes its buffer in whole sectors.
void CIsoImage::WriteBytes(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += iso::kSectorSize) {
    sink_->Write(bytes.data() + at, iso::kSectorSize);
  }
}

// The buffer is zeroed whole sectors, so bytes after the last record stay zero. bigEndian chooses
// the type M form.
void CIsoImage::WritePathTable(bool joliet, bool bigEndian) {
  std::uint32_t size = joliet ? jolietPathTableSize : isoPathTableSize;
  std::vector<std::uint8_t> table(SectorsFor(size) * iso::kSectorSize, 0);
  std::size_t at = 0;
  for (const Entry& e : entries_) {
    if (!IsFolderKind(e.node->kind)) {
      continue;
    }
    std::uint32_t extent = joliet ? e.node->jolietDirExtent : e.node->isoDirExtent;
    // The root's record takes parent number 1 and a zero identifier, one byte in the ISO table and
    // two in the Joliet one.
    if (e.item == entries_[0].item) {
      static const std::uint8_t kIsoRoot[1] = {0};
      static const std::uint8_t kJolietRoot[2] = {0, 0};
      std::span<const std::uint8_t> id = joliet ? std::span<const std::uint8_t>(kJolietRoot)
                                                : std::span<const std::uint8_t>(kIsoRoot);
      at += iso::EncodePathRecord(&table[at], id, extent, 1, bigEndian);
      continue;
    }
    std::uint16_t parent = entries_[e.parent].node->dirNumber;
    if (joliet) {
      at += iso::EncodePathRecord(&table[at], Ucs2Be(e.jolietId), extent, parent, bigEndian);
    } else {
      at += iso::EncodePathRecord(&table[at], Bytes(e.isoId), extent, parent, bigEndian);
    }
  }
  WriteBytes(table);
}

// Precondition: Layout gave this folder its extent and sector count, and the sink stands at that
// extent. Children are placed by the same rule as Layout's directorySectors, so both agree on the
// size.
void CIsoImage::WriteDirectory(std::size_t index, bool joliet) {
  const Entry& folder = entries_[index];
  const FILENODE& node = *folder.node;
  std::uint32_t extent = joliet ? node.jolietDirExtent : node.isoDirExtent;
  std::uint32_t sectors = joliet ? node.jolietDirSectors : node.isoDirSectors;
  ExpectPosition(static_cast<std::uint64_t>(extent) * iso::kSectorSize);
  std::vector<std::uint8_t> dir(static_cast<std::size_t>(sectors) * iso::kSectorSize, 0);
  std::size_t e = 0;
  // The root's '.' and '..' both copy the root record built in MakeStages; byte 33 of a record is
  // its identifier, set to 1 for '..'.
  if (index == 0) {
    const iso::RootRecord& root = joliet ? jolietRootRecord : isoRootRecord;
    std::memcpy(&dir[0], root.data(), root.size());
    std::memcpy(&dir[34], root.data(), root.size());
    dir[34 + 33] = 1;
  } else {
    const FILENODE& parent = *entries_[folder.parent].node;
    std::uint32_t parentExtent = joliet ? parent.jolietDirExtent : parent.isoDirExtent;
    std::uint32_t parentSectors = joliet ? parent.jolietDirSectors : parent.isoDirSectors;
    iso::RootRecord self = iso::EncodeDotRecord(extent, sectors * iso::kSectorSize,
                                                iso::EncodeRecordDate(node.date, 0), 0);
    iso::RootRecord up = iso::EncodeDotRecord(parentExtent, parentSectors * iso::kSectorSize,
                                              iso::EncodeRecordDate(parent.date, 0), 1);
    std::memcpy(&dir[0], self.data(), self.size());
    std::memcpy(&dir[34], up.data(), up.size());
  }
  e = 68;
  for (std::size_t c = folder.firstChild; c < folder.firstChild + folder.childCount; ++c) {
    const Entry& child = entries_[c];
    std::vector<std::uint8_t> jolietId;
    std::span<const std::uint8_t> id = Bytes(child.isoId);
    if (joliet) {
      jolietId = Ucs2Be(child.jolietId);
      id = jolietId;
    }
    std::size_t h = iso::DirRecordLength(id.size());
    if (e % iso::kSectorSize + h >= iso::kSectorSize) {
      e = SectorsFor(e) * iso::kSectorSize;
    }
    // If placement outgrows the planned sectors, writing stops rather than spill into the next
    // directory.
    if (e + h > dir.size()) {
      throw Stop{false};
    }
    bool isFolder = IsFolderKind(child.node->kind);
    std::uint32_t childExtent =
        isFolder ? (joliet ? child.node->jolietDirExtent : child.node->isoDirExtent)
                 : child.node->dataExtent;
    // A folder's length is its whole sector count in bytes; a file's is its byte size.
    std::uint32_t childLength =
        isFolder ? static_cast<std::uint32_t>(joliet ? child.node->jolietDirSectors
                                                     : child.node->isoDirSectors) *
                       iso::kSectorSize
                 : child.node->size;
    e += iso::EncodeDirRecord(&dir[e], childExtent, childLength,
                              iso::EncodeRecordDate(child.node->date, 0),
                              isFolder ? iso::kFlagFolder : 0, id);
  }
  WriteBytes(dir);
  ReportPosition(node.name, false);
}

// Returns IDYES, IDNO or IDCANCEL; callers take Yes as retry, No as skip, and anything else as
// stop.
int CIsoImage::AskReadError(const std::string& path) {
  std::string text = "无法读取 \"" + path + "\" \r\n 选【是】重试，选【否】忽略，选【取消】退出";
  return MessageBoxA(nullptr, text.c_str(), kCaption, MB_YESNOCANCEL);
}

// Writes exactly SectorsFor(size) sectors whatever happens to the source file, so later files keep
// their planned extents.
void CIsoImage::WriteDiskFile(const Entry& entry) {
  const FILENODE& node = *entry.node;
  std::uint64_t sectors = SectorsFor(node.size);
  CFile file;
  while (!file.Open(node.sourcePath.c_str(), kReadFlags)) {
    int answer = AskReadError(node.sourcePath);
    if (answer == IDNO) {
      // The file's sectors stay zero, so every later file keeps its place.
      for (std::uint64_t i = 0; i < sectors; ++i) {
        sink_->Write(zeroSector.data(), iso::kSectorSize);
        ReportPosition(node.sourcePath, false);
      }
      return;
    }
    if (answer != IDYES) {
      throw Stop{false};
    }
  }
  // Read in large pieces, written sector by sector: a file that shrank since it was added still
  // fills all its sectors (zeros behind its end), and one that grew gives only its recorded size.
  std::vector<std::uint8_t> piece(65536);
  std::uint64_t remaining = node.size;
  while (remaining > 0) {
    // Example: a 70,000-byte file reads a 65,536-byte piece (32 sectors), then 4,464 bytes padded
    // to 6,144 (3 sectors): 35 sectors in all.
    auto want = static_cast<UINT>(std::min<std::uint64_t>(remaining, piece.size()));
    UINT got = 0;
    // Read may return less than asked; zero means the file ended early, and the rest is
    // zero-filled below.
    while (got < want) {
      UINT n = file.Read(piece.data() + got, want - got);
      if (n == 0) {
        break;
      }
      got += n;
    }
    std::size_t padded = SectorsFor(want) * iso::kSectorSize;
    std::memset(piece.data() + got, 0, padded - got);
    for (std::size_t at = 0; at < padded; at += iso::kSectorSize) {
      sink_->Write(piece.data() + at, iso::kSectorSize);
      ReportPosition(node.sourcePath, false);
    }
    remaining -= want;
  }
  file.Close();
}

// Copies a file out of the source image one logical sector at a time, from its recorded extent.
void CIsoImage::WriteImageFile(const Entry& entry) {
  const FILENODE& node = *entry.node;
  std::uint8_t piece[iso::kSectorSize];
  std::uint64_t base = static_cast<std::uint64_t>(node.extent) * iso::kSectorSize;
  bool ignore = false;
  for (std::uint64_t done = 0; done < node.size;) {
    auto want = static_cast<UINT>(std::min<std::uint64_t>(node.size - done, iso::kSectorSize));
    reader.Seek(static_cast<LONGLONG>(base + done), CFile::begin);
    UINT got = reader.Read(piece, want);
    // Yes repeats the same sector, since done is not advanced; No sets ignore, after which this
    // sector and every later one of the file are written as zeros.
    if (got < want && !ignore) {
      int answer = AskReadError(node.name);
      if (answer == IDYES) {
        continue;
      }
      if (answer != IDNO) {
        throw Stop{false};
      }
      ignore = true;
    }
    if (ignore) {
      std::memset(piece, 0, sizeof piece);
    }
    // The last sector's tail behind the file's end is zeroed.
    std::memset(piece + want, 0, sizeof piece - want);
    sink_->Write(piece, iso::kSectorSize);
    done += want;
    ReportPosition(node.name, false);
  }
}

// Precondition: Layout succeeded and the sink is open. The sink is sized up front, then written in
// planned order: system area, descriptors, type L path tables, ISO and Joliet directories, type M
// path tables, file data.
int CIsoImage::MakeStages(const char* targetPath) {
  imageLength_ = static_cast<std::uint64_t>(totalSectors) * iso::kSectorSize;
  sink_->SetLength(imageLength_);
  GetLocalTime(&makeTime_);
  // Both root records carry the make time with the local offset and are reused by the descriptors
  // and the root directories.
  gmtOffset_ = LocalGmtOffset();
  const FILENODE& rootNode = *entries_[0].node;
  iso::RecordDate made = iso::EncodeRecordDate(makeTime_, gmtOffset_);
  isoRootRecord = iso::EncodeDotRecord(rootNode.isoDirExtent,
                                       rootNode.isoDirSectors * iso::kSectorSize, made, 0);
  jolietRootRecord = iso::EncodeDotRecord(rootNode.jolietDirExtent,
                                          rootNode.jolietDirSectors * iso::kSectorSize, made, 0);
  sink_->SeekToBegin();

  // Cancelling at these first three stage reports keeps the partial file; every later report
  // passes false.
  ReportPosition("系统区", true);
  WriteZeroSectors(16);

  ReportPosition("卷描述表", true);
  std::array<std::uint8_t, iso::kSectorSize> descriptor{};
  iso::VolumeDate volumeDate = iso::EncodeVolumeDate(makeTime_, gmtOffset_);
  iso::EncodePrimaryDescriptor(
      descriptor, iso::IsoVolumeId(rootNode.name),
      {totalSectors, isoPathTableSize, isoPathTableSector, isoPathTableMSector}, isoRootRecord,
      volumeDate);
  sink_->Write(descriptor.data(), iso::kSectorSize);
  iso::EncodeJolietDescriptor(
      descriptor, iso::JolietVolumeId(rootNode.name),
      {totalSectors, jolietPathTableSize, jolietPathTableSector, jolietPathTableMSector},
      jolietRootRecord);
  sink_->Write(descriptor.data(), iso::kSectorSize);
  iso::EncodeTerminator(descriptor);
  sink_->Write(descriptor.data(), iso::kSectorSize);

  ReportPosition("路径表", true);
  ExpectPosition(static_cast<std::uint64_t>(isoPathTableSector) * iso::kSectorSize);
  WritePathTable(false, false);
  ExpectPosition(static_cast<std::uint64_t>(jolietPathTableSector) * iso::kSectorSize);
  WritePathTable(true, false);

  ReportPosition("目录描述表", false);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (IsFolderKind(entries_[i].node->kind)) {
        WriteDirectory(i, pass == 1);
      }
    }
  }
  ExpectPosition(static_cast<std::uint64_t>(isoPathTableMSector) * iso::kSectorSize);
  WritePathTable(false, true);
  ExpectPosition(static_cast<std::uint64_t>(jolietPathTableMSector) * iso::kSectorSize);
  WritePathTable(true, true);

  // Files go out in entries_ order, matching Layout's extents; kinds other than disk and image
  // files get zero sectors.
  for (const Entry& e : entries_) {
    if (IsFolderKind(e.node->kind) || e.node->size == 0) {
      continue;
    }
    ExpectPosition(static_cast<std::uint64_t>(e.node->dataExtent) * iso::kSectorSize);
    if (e.node->kind == NODE_DISK_FILE) {
      WriteDiskFile(e);
    } else if (e.node->kind == NODE_IMAGE_FILE) {
      WriteImageFile(e);
    } else {
      WriteZeroSectors(SectorsFor(e.node->size));
    }
  }
  // The image must end exactly where Layout said.
  ExpectPosition(imageLength_);
  if (reader.IsOpen()) {
    reader.Close();
  }
  sink_->Close(1);
  // The reply to the final report decides the result.
  return callback_(100, targetPath, user_) != 0 ? 1 : 0;
}

// Returns 1 on success, else 0; errorText is set only when the target cannot be created or memory
// runs out.
int CIsoImage::Make(CFileTree* tree, const char* targetPath, COutputSink* sink,
                    ProgressCallback callback, void* user) {
  errorText.clear();
  if (tree != nullptr) {
    tree_ = tree;
  }
  if (tree_ == nullptr || targetPath == nullptr || sink == nullptr || callback == nullptr) {
    return 0;
  }
  sink_ = sink;
  callback_ = callback;
  user_ = user;
  bool opened = false;
  try {
    // Node check first: every item carries a node.
    if (!Layout()) {
      return 0;
    }
    // A zero reply to the start report cancels before any file is created.
    if (callback_(0, targetPath, user_) == 0) {
      return 0;
    }
    const FILENODE& rootNode = *entries_[0].node;
    // A root with sourcePath came from a loaded image whose files are copied through reader;
    // writing over that same path would destroy the data being read, so it is refused.
    if (!rootNode.sourcePath.empty()) {
      if (qnvwin32::EqualsIgnoreAsciiCase(rootNode.sourcePath, targetPath) ||
          !reader.Open(rootNode.sourcePath.c_str(), kReadFlags)) {
        reader.Abort();
        return 0;
      }
    }
    CFileException error;
    if (sink_->Open(targetPath,
                    CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite |
                        CFile::typeBinary,
                    &error) == 0) {
      errorText = kCannotCreate;
      reader.Abort();
      return 0;
    }
    opened = true;
    return MakeStages(targetPath);
  } catch (const Stop& stop) {
    // A Stop is a cancel or a failed position check: the sink is closed, kept or not as stop.keep
    // says, and no error text is left.
    errorText.clear();
    reader.Abort();
    try {
      sink_->Close(stop.keep ? 1 : 0);
    } catch (CException* e) {
      e->Delete();
    }
    return 0;
  } catch (const std::bad_alloc&) {
    errorText = kNoMemory;
  } catch (CMemoryException* e) {
    e->Delete();
    errorText = kNoMemory;
  } catch (CException* e) {
    e->Delete();
  }
  // Other exceptions end here: reader is aborted and the sink, if it was opened, is closed with 0.
  reader.Abort();
  if (opened) {
    try {
      sink_->Close(0);
    } catch (CException* e) {
      e->Delete();
    }
  }
  return 0;
}

// Walks the image's directories depth first from the root record, inserting a node for each entry
// under its folder's item. Bytes 2 and 10 of a record hold the little-endian extent and data
// length. Returns false on a short read, a multi-extent file, a directory seen twice or a cancel;
// items inserted before that stay in the tree.
bool CIsoImage::WalkDirectories(CFileTree::Item root, const iso::RootRecord& record, bool joliet) {
  struct Directory {
    std::uint32_t extent;
    std::uint32_t size;
    CFileTree::Item item;
  };
  std::vector<Directory> pending{{iso::GetLe32(&record[2]), iso::GetLe32(&record[10]), root}};
  // A directory reached twice is a loop or a shared directory; either would never end or
  // repeat items without end.
  std::unordered_set<std::uint32_t> walked;
  std::vector<std::uint8_t> sector(iso::kSectorSize);
  std::vector<Directory> found;
  while (!pending.empty()) {
    Directory dir = pending.back();
    pending.pop_back();
    if (!walked.insert(dir.extent).second) {
      return false;
    }
    found.clear();
    std::uint64_t start = static_cast<std::uint64_t>(dir.extent) * iso::kSectorSize;
    // Each sector is decoded until DecodeDirRecord reports no record, as at the zero padding
    // before a sector's end, and reading goes on with the next sector.
    for (std::uint64_t offset = 0; offset < dir.size; offset += iso::kSectorSize) {
      auto length = static_cast<UINT>(std::min<std::uint64_t>(iso::kSectorSize, dir.size - offset));
      reader.Seek(static_cast<LONGLONG>(start + offset), CFile::begin);
      if (reader.Read(sector.data(), length) < length) {
        return false;
      }
      for (std::size_t at = 0; at < length;) {
        iso::DirRecord r;
        if (iso::DecodeDirRecord(std::span(sector).subspan(at, length - at), &r) !=
            iso::RecordStatus::Record) {
          break;
        }
        at += r.length;
        // Identifiers 0 and 1 are the '.' and '..' records.
        if (r.identifier.size() == 1 && (r.identifier[0] == 0 || r.identifier[0] == 1)) {
          continue;
        }
        if ((r.flags & iso::kFlagMultiExtent) != 0) {
          // A file in several extents would load as its first piece only.
          return false;
        }
        std::string name = iso::SanitisedName(joliet ? iso::NameFromJolietIdentifier(r.identifier)
                                                     : iso::NameFromIsoIdentifier(r.identifier));
        auto node = std::make_unique<FILENODE>();
        bool folder = (r.flags & iso::kFlagFolder) != 0;
        node->kind = folder ? NODE_IMAGE_FOLDER : NODE_IMAGE_FILE;
        node->name = name;
        node->date = r.date;
        node->size = r.size;
        node->extent = r.extent;
        CFileTree::Item item = tree_->InsertItem(name, std::move(node), dir.item);
        if (folder && item != 0) {
          found.push_back({r.extent, r.size, item});
        }
        // Each inserted name is reported with percent -1.
        if (callback_(-1, name.c_str(), user_) == 0) {
          return false;
        }
      }
    }
    // Sub-folders are walked in the order they appear, each before the next one's siblings.
    pending.insert(pending.end(), found.rbegin(), found.rend());
  }
  return true;
}

// Opens the image, reads its volume descriptors from sector 16, and walks the Joliet tree when
// there is one, else the primary one, into tree_. Returns the root item, or 0, with errorText set
// when the file cannot be opened, holds no primary descriptor, or memory runs out.
CFileTree::Item CIsoImage::Load(CFileTree* tree, const char* path, ProgressCallback callback,
                                void* user) {
  errorText.clear();
  if (tree == nullptr || path == nullptr || callback == nullptr) {
    return 0;
  }
  tree_ = tree;
  callback_ = callback;
  user_ = user;
  try {
    if (!reader.Open(path, kReadFlags)) {
      errorText = kCannotOpen;
      return 0;
    }
    if (callback_(-1, path, user_) == 0) {
      reader.Close();
      return 0;
    }
    bool primary = false;
    bool joliet = false;
    std::string volumeName;
    std::array<std::uint8_t, iso::kSectorSize> d{};
    // The descriptor set ends at its terminator; an image without one ends at its end, and at
    // most 64 descriptors are looked at.
    for (std::uint32_t i = 0; i < 64; ++i) {
      reader.Seek(static_cast<LONGLONG>(16 + i) * iso::kSectorSize, CFile::begin);
      if (reader.Read(d.data(), iso::kSectorSize) < iso::kSectorSize ||
          std::memcmp(&d[1], "CD001", 5) != 0 || d[0] == 255) {
        break;
      }
      // Only the first primary descriptor counts; its root record sits at byte 156 and its 32-byte
      // volume identifier at byte 40, cut at the first NUL and converted from GBK.
      if (d[0] == 1 && !primary) {
        primary = true;
        std::memcpy(isoRootRecord.data(), &d[156], iso::kRootRecordSize);
        std::string raw(reinterpret_cast<const char*>(&d[40]), 32);
        raw.resize(std::min(raw.find('\0'), raw.size()));
        volumeName = text::Utf8FromGbk(raw);
      } else if (iso::IsJolietDescriptor(d) && !joliet) {
        joliet = true;
        std::memcpy(jolietRootRecord.data(), &d[156], iso::kRootRecordSize);
      }
    }
    CFileTree::Item root = tree_->GetRoot();
    if (!primary) {
      errorText = kCannotOpen;
      return 0;
    }
    if (root == 0) {
      return 0;
    }
    const iso::RootRecord& walked = joliet ? jolietRootRecord : isoRootRecord;
    auto node = std::make_unique<FILENODE>();
    node->kind = NODE_IMAGE_FOLDER;
    // The image path kept in sourcePath is how Make and Expand reopen the image; the root's date
    // comes from byte 18 of the walked root record.
    node->name = volumeName;
    node->sourcePath = path;
    node->date = iso::DecodeRecordDate(&walked[18]);
    tree_->SetRootNode(std::move(node));
    if (!WalkDirectories(root, walked, joliet)) {
      return 0;
    }
    reader.Close();
    return root;
  } catch (const std::bad_alloc&) {
    errorText = kNoMemory;
  } catch (CMemoryException* e) {
    e->Delete();
    errorText = kNoMemory;
  } catch (CException* e) {
    e->Delete();
  }
  return 0;
}

// Creates target and copies node.size bytes from the node's extent into it in writes of up to 64
// KB. Returns false when the target cannot be created, the image runs short or the user cancels,
// the last also setting *cancelled. A zero-size file is created empty and still gets its times and
// the 100 report.
bool CIsoImage::ExpandFile(const FILENODE& node, const std::string& target, bool* cancelled) {
  CFile out;
  if (!out.Open(target.c_str(),
                CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite | CFile::typeBinary)) {
    return false;
  }
  reader.Seek(static_cast<LONGLONG>(node.extent) * iso::kSectorSize, CFile::begin);
  if (callback_(0, target.c_str(), user_) == 0) {
    *cancelled = true;
    return false;
  }
  // Pieces of a sector are gathered into larger writes; each piece is still reported.
  std::vector<std::uint8_t> buffer(65536);
  std::size_t buffered = 0;
  std::uint64_t remaining = node.size;
  bool whole = true;
  while (remaining > 0) {
    // remaining > 0 here means node.size > 0, so the percentage below never divides by zero.
    auto want = static_cast<UINT>(std::min<std::uint64_t>(remaining, iso::kSectorSize));
    if (reader.Read(buffer.data() + buffered, want) < want) {
      whole = false;
      break;
    }
    buffered += want;
    remaining -= want;
    // The buffer is flushed once another sector would not fit: after 32 full sectors, buffered is
    // 65,536.
    if (buffered + iso::kSectorSize > buffer.size() || remaining == 0) {
      out.Write(buffer.data(), static_cast<UINT>(buffered));
      buffered = 0;
    }
    auto percent = static_cast<int>(static_cast<double>(node.size - remaining) * 100.0 /
                                    static_cast<double>(node.size));
    if (callback_(percent, target.c_str(), user_) == 0) {
      if (buffered > 0) {
        out.Write(buffer.data(), static_cast<UINT>(buffered));
      }
      *cancelled = true;
      return false;
    }
  }
  if (buffered > 0) {
    out.Write(buffer.data(), static_cast<UINT>(buffered));
  }
  FILETIME time{};
  // node.date becomes creation, access and write time; a date that does not convert leaves the
  // times as created.
  if (SystemTimeToFileTime(&node.date, &time)) {
    SetFileTime(out.m_hFile, &time, &time, &time);
  }
  out.Close();
  // After a short read, the bytes read so far stay in the file.
  if (!whole) {
    return false;
  }
  if (callback_(100, target.c_str(), user_) == 0) {
    *cancelled = true;
    return false;
  }
  return true;
}

// Extracts item and everything under it depth first in tree order: the root's contents go straight
// into folder, every other item into folder plus its tree path. Returns 1 only when nothing
// failed; skipped files are not failures, and a cancel or the prompt's answer 4 returns 0 at once.
int CIsoImage::ExpandItems(CFileTree::Item item, const std::string& folder) {
  struct Pending {
    CFileTree::Item item;
    std::string folder;
  };
  CFileTree::Item root = tree_->GetRoot();
  std::vector<Pending> pending{{item, folder}};
  std::vector<CFileTree::Item> children;
  bool failed = false;
  while (!pending.empty()) {
    Pending p = std::move(pending.back());
    pending.pop_back();
    FILENODE* node = tree_->GetNode(p.item);
    if (node == nullptr) {
      continue;
    }
    std::string target = p.folder;
    if (p.item != root) {
      // Only a plain name inside its folder: a name of the tree never reaches outside it.
      if (iso::IsReservedName(node->name) || node->name.find_first_of("\\/") != std::string::npos) {
        failed = true;
        continue;
      }
      target += "\\" + node->name;
    }
    // A folder that cannot be made marks failure, and its whole subtree is skipped.
    if (IsFolderKind(node->kind)) {
      if (!IsFolderAttribute(GetFileAttributesA(target.c_str())) &&
          !CreateDirectoryA(target.c_str(), nullptr)) {
        failed = true;
        continue;
      }
      children.clear();
      for (CFileTree::Item c = tree_->GetFirstChild(p.item); c != 0; c = tree_->GetNextSibling(c)) {
        children.push_back(c);
      }
      // Children are pushed in reverse so they pop in tree order.
      for (auto c = children.rbegin(); c != children.rend(); ++c) {
        pending.push_back({*c, target});
      }
      continue;
    }
    // Only image files have bytes to extract; other kinds are passed over.
    if (node->kind != NODE_IMAGE_FILE) {
      continue;
    }
    DWORD attributes = GetFileAttributesA(target.c_str());
    if (IsFolderAttribute(attributes)) {
      failed = true;
      continue;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && !replaceAll_) {
      // 4 stops everything, 2 replaces this and every later file, 1 replaces this one; anything
      // else, including 3 when no prompt is set, skips it.
      int answer = ReplacePrompt ? ReplacePrompt(target, *node) : 3;
      if (answer == 4) {
        return 0;
      }
      if (answer == 2) {
        replaceAll_ = true;
      } else if (answer != 1) {
        continue;
      }
    }
    bool cancelled = false;
    try {
      if (!ExpandFile(*node, target, &cancelled)) {
        failed = true;
      }
    } catch (CMemoryException*) {
      // Lack of memory goes up to Expand's handler; other MFC errors fail this file only.
      throw;
    } catch (CException* e) {
      e->Delete();
      failed = true;
    }
    if (cancelled) {
      return 0;
    }
  }
  return failed ? 0 : 1;
}

// folder must be an existing directory, and the tree's root must carry the source image's path, as
// after Load. replaceAll_ starts false on each call.
int CIsoImage::Expand(CFileTree* tree, CFileTree::Item item, const char* folder,
                      ProgressCallback callback, void* user) {
  errorText.clear();
  if (tree == nullptr || item == 0 || folder == nullptr || callback == nullptr ||
      !IsFolderAttribute(GetFileAttributesA(folder))) {
    return 0;
  }
  tree_ = tree;
  callback_ = callback;
  user_ = user;
  replaceAll_ = false;
  try {
    FILENODE* rootNode = tree_->GetNode(tree_->GetRoot());
    if (rootNode == nullptr || rootNode->sourcePath.empty() ||
        !reader.Open(rootNode->sourcePath.c_str(), kReadFlags)) {
      reader.Abort();
      return 0;
    }
    int result = ExpandItems(item, folder);
    reader.Close();
    return result;
  } catch (const std::bad_alloc&) {
    errorText = kNoMemory;
  } catch (CMemoryException* e) {
    e->Delete();
    errorText = kNoMemory;
  } catch (CException* e) {
    e->Delete();
  }
  reader.Abort();
  return 0;
}
