/*
 * Builds Video CD test fixtures. It runs ffmpeg commands that make VCD MPEG files and keeps their
 * files or output in a folder, named by a hash of the command, and it assembles raw disc images in
 * memory. A cached result is written to a dot-prefixed temporary name and then renamed. CdxaFile
 * wraps a payload in a RIFF CDXA container of raw Form 2 sectors. VideoCdBin builds a whole raw
 * Mode 2 image: an ISO 9660 volume with the path tables and the MPEGAV directory in Form 1
 * sectors, and each payload as a file of Form 2 sectors.
 */
#include "tests/support/VideoCd.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace videocd {

namespace {

// Overwrites four bytes in place, so out must already hold at least at + 4 bytes.
void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// FNV-1a: a file name for a command that stays the same from build to build.
std::string KeyOf(const std::string& text) {
  // Gives 16 lowercase hex digits. The same command text always gets the same cache name, so any
  // change to a parameter gives a new entry.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h = (h ^ c) * 1099511628211ull;
  }
  char key[17];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(h));
  return key;
}

// Wraps the path in single quotes for the shell that popen starts.
std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// The output path is left as a "{}" placeholder for WithPath. The command text without the path is
// the cache key, so the same parameters reuse one cached file.
std::string VcdMpegCommand(TvSystem system, int seconds, bool video, bool audio) {
  bool pal = system == TvSystem::Pal;
  std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=";
  command += pal ? "352x288:rate=25" : "352x240:rate=30000/1001";
  command += " -f lavfi -i sine=frequency=440:sample_rate=44100 -t " + std::to_string(seconds);
  command += pal ? " -target pal-vcd" : " -target ntsc-vcd";
  if (!video) {
    command += " -vn";
  }
  if (!audio) {
    command += " -an";
  }
  // testsrc2 gives a moving test picture and sine gives a 440 Hz tone, both cut to the given
  // number of seconds. The -target preset sets the VCD format, and -vn or -an drops one of the
  // streams.
  return command + " {}";
}

// Only the first "{}" is replaced. A command without one is returned unchanged.
std::string WithPath(std::string command, const std::string& path) {
  std::size_t at = command.find("{}");
  return at == std::string::npos ? command : command.replace(at, 2, Quoted(path));
}

// Moves a finished temporary file onto its cached name; a process that lost the race keeps the
// first one, which is the same.
void Publish(const std::string& temporary, const std::string& path) {
  // The temporary file sits in the same folder as the target, so the rename only swaps the name
  // and never copies data.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot keep " + path);
  }
}

} // namespace

std::string CachedFile(const std::string& folder, const std::string& command,
                       const std::string& suffix) {
  // An existing file under the key is returned without running anything.
  std::string path = folder + "/" + KeyOf(command) + suffix;
  if (::access(path.c_str(), F_OK) == 0) {
    return path;
  }
  std::filesystem::create_directories(folder);
  // The process id keeps processes that build the same fixture at the same time from writing into
  // one temporary file.
  std::string temporary =
      folder + "/." + KeyOf(command) + "." + std::to_string(::getpid()) + suffix;
  int status = 0;
  RunCommand(WithPath(command, temporary), &status);
  if (status != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("fixture failed: " + command);
  }
  Publish(temporary, path);
  return path;
}

std::string CachedOutput(const std::string& folder, const std::string& command) {
  // Uses the same key as CachedFile with a ".out" suffix, so a command's output and its file never
  // share a name.
  std::string path = folder + "/" + KeyOf(command) + ".out";
  if (::access(path.c_str(), F_OK) == 0) {
    std::vector<std::uint8_t> bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
  }
  int status = 0;
  std::string output = RunCommand(command, &status);
  if (status != 0) {
    throw std::runtime_error("oracle failed: " + command);
  }
  // The folder is created only after the command succeeds. A failed command leaves nothing cached.
  std::filesystem::create_directories(folder);
  std::string temporary = folder + "/." + KeyOf(command) + "." + std::to_string(::getpid());
  WriteAll(temporary, std::vector<std::uint8_t>(output.begin(), output.end()));
  Publish(temporary, path);
  return output;
}

std::string CachedVcdMpeg(const std::string& folder, TvSystem system, int seconds, bool video,
                          bool audio) {
  return CachedFile(folder, VcdMpegCommand(system, seconds, video, audio), ".mpg");
}

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  // popen runs the command through the shell and captures only its stdout; stderr is not read.
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) {
      *status = -1;
    }
    return output;
  }
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    output.append(buffer.data(), n);
  }
  // status receives the exit code, or -1 when popen failed or the command did not exit normally. A
  // null status is allowed.
  int raw = ::pclose(pipe);
  if (status != nullptr) {
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return output;
}

// Writes straight to path with no caching.
void MakeVcdMpeg(const std::string& path, TvSystem system, int seconds, bool video, bool audio) {
  std::string command = WithPath(VcdMpegCommand(system, seconds, video, audio), path);
  int status = 0;
  RunCommand(command, &status);
  if (status != 0) {
    throw std::runtime_error("ffmpeg failed: " + command);
  }
}

std::vector<std::uint8_t> CdxaFile(const std::vector<std::uint8_t>& payload) {
  constexpr std::size_t kRaw = 2352;
  constexpr std::size_t kUser = 2324;
  // Example: a 5000-byte payload needs 3 sectors of 2324 bytes. The result is then 44 + 3 * 2352 =
  // 7100 bytes, and the RIFF size field holds 7092.
  std::size_t sectors = (payload.size() + kUser - 1) / kUser;
  // A 44-byte RIFF header comes first. Bytes 20 to 35, the body of the 16-byte fmt chunk, are left
  // zero, and the unused parts of each sector are zero too.
  std::vector<std::uint8_t> out(44 + sectors * kRaw, 0);
  std::memcpy(out.data(), "RIFF", 4);
  PutLe32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  std::memcpy(out.data() + 8, "CDXA", 4);
  std::memcpy(out.data() + 12, "fmt ", 4);
  PutLe32(out, 16, 16);
  std::memcpy(out.data() + 36, "data", 4);
  PutLe32(out, 40, static_cast<std::uint32_t>(sectors * kRaw));
  for (std::size_t s = 0; s < sectors; ++s) {
    std::uint8_t* sector = out.data() + 44 + s * kRaw;
    sector[0] = 0x00;
    std::memset(sector + 1, 0xFF, 10);
    sector[11] = 0x00;
    sector[15] = 2;                 // mode 2
    sector[18] = sector[22] = 0x20; // form 2 submode
    // The last sector gets the rest of the payload: 5000 - 2 * 2324 = 352 bytes, followed by
    // zeros.
    std::size_t n = std::min(kUser, payload.size() - s * kUser);
    std::memcpy(sector + 24, payload.data() + s * kUser, n);
  }
  return out;
}

VideoCdBin::VideoCdBin(const std::vector<std::uint8_t>& payload)
    : VideoCdBin(std::vector<std::vector<std::uint8_t>>{payload}) {}

// Example: payloads of 5000 and 2324 bytes take 3 sectors and 1 sector. They start at kTrack and
// kTrack + 3, and the image has kTrack + 4 sectors.
VideoCdBin::VideoCdBin(const std::vector<std::vector<std::uint8_t>>& payloads) {
  using Bytes = std::vector<std::uint8_t>;
  constexpr std::size_t kUser = 2324;
  // Each file's first sector and its length in sectors, the files one after the other.
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> lengths;
  std::uint32_t next = kTrack;
  for (const Bytes& payload : payloads) {
    starts.push_back(next);
    lengths.push_back(static_cast<std::uint32_t>((payload.size() + kUser - 1) / kUser));
    next += lengths.back();
  }
  // Only the first file's length is kept in trackSectors.
  trackSectors = lengths.empty() ? 0 : lengths.front();
  const std::uint32_t sectors = next;
  // Holds the 2048-byte user data of every sector before kTrack, all zero except the volume
  // descriptors, the path tables and the two directories.
  std::vector<Bytes> cooked(kTrack, Bytes(2048, 0));
  // ISO 9660 both-byte-order field: the little-endian value at at, then the big-endian value at at
  // + 4.
  auto putBoth32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
      b[at + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
  };
  auto record = [&](const std::string& name, std::uint32_t extent, std::uint32_t length,
                    bool directory, std::uint16_t xa) {
    // A name of even length gets one pad byte so the record length stays even. "MPEGAV" gives 33 +
    // 6 + 1 = 40 bytes, and 54 with the 14-byte XA field. The names "\0" and "\1" are the self and
    // parent entries.
    std::size_t su = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
    Bytes r(su + (xa != 0 ? 14 : 0), 0);
    r[0] = static_cast<std::uint8_t>(r.size());
    putBoth32(r, 2, extent);
    putBoth32(r, 10, length);
    r[18] = 100;
    r[19] = 1;
    r[20] = 2;
    // Bit 1 of the flags byte marks a directory.
    r[25] = directory ? 0x02 : 0;
    r[32] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), r.begin() + 33);
    // The XA attribute word goes big-endian at su + 4, followed by the signature letters X and A.
    if (xa != 0) {
      r[su + 4] = static_cast<std::uint8_t>(xa >> 8);
      r[su + 5] = static_cast<std::uint8_t>(xa);
      r[su + 6] = 'X';
      r[su + 7] = 'A';
    }
    return r;
  };
  // Packs the records from byte 0 of the sector, so all of them together must fit in 2048 bytes.
  auto putDirectory = [](Bytes& sector, const std::vector<Bytes>& records) {
    std::size_t at = 0;
    for (const Bytes& r : records) {
      std::copy(r.begin(), r.end(), sector.begin() + static_cast<std::ptrdiff_t>(at));
      at += r.size();
    }
  };
  // ISO 9660 reads its volume descriptors from sector 16 on: the primary descriptor here, and the
  // terminator (type 255) in sector 17.
  Bytes& pvd = cooked[16];
  pvd[0] = 1;
  std::memcpy(pvd.data() + 1, "CD001", 5);
  pvd[6] = 1;
  std::memcpy(pvd.data() + 40, "VIDEOCD                         ", 32);
  // The volume size counts every sector of the image, payload sectors included.
  putBoth32(pvd, 80, sectors);
  // The root directory record at offset 156 points to sector 20.
  Bytes rootRecord = record(std::string(1, '\0'), 20, 2048, true, 0);
  std::copy(rootRecord.begin(), rootRecord.end(), pvd.begin() + 156);
  cooked[17][0] = 255;
  std::memcpy(cooked[17].data() + 1, "CD001", 5);
  // The path tables, type L in sector 18 and type M in 19: the root (20) and MPEGAV (21), whose
  // entries a Video CD test finds without walking directories.
  auto pathEntry = [](const std::string& name, std::uint32_t extent, bool bigEndian) {
    // An 8-byte header, then the name, padded to an even length. The root entry is 10 bytes and
    // MPEGAV is 14.
    Bytes e(8 + name.size() + name.size() % 2, 0);
    e[0] = static_cast<std::uint8_t>(name.size());
    for (int i = 0; i < 4; ++i) {
      e[2 + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(extent >> (bigEndian ? 24 - 8 * i : 8 * i));
    }
    e[bigEndian ? 7 : 6] = 1; // parent: the root
    std::copy(name.begin(), name.end(), e.begin() + 8);
    return e;
  };
  std::uint32_t tableSize = 0;
  for (bool bigEndian : {false, true}) {
    putDirectory(cooked[bigEndian ? 19 : 18], {pathEntry(std::string(1, '\0'), 20, bigEndian),
                                               pathEntry("MPEGAV", 21, bigEndian)});
    // Both tables hold the same entries, so they have the same size: 10 + 14 = 24 bytes.
    tableSize = static_cast<std::uint32_t>(pathEntry(std::string(1, '\0'), 20, false).size() +
                                           pathEntry("MPEGAV", 21, false).size());
  }
  putBoth32(pvd, 132, tableSize);
  // The primary descriptor stores the little-endian location of the type L table (18) and the
  // big-endian location of the type M table (19).
  for (int i = 0; i < 4; ++i) {
    pvd[140 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(18u >> (8 * i));
    pvd[148 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(19u >> (24 - 8 * i));
  }
  // In the root, the parent entry points back to the root itself at sector 20.
  putDirectory(cooked[20], {record(std::string(1, '\0'), 20, 2048, true, 0),
                            record(std::string(1, '\1'), 20, 2048, true, 0),
                            record("MPEGAV", 21, 2048, true, 0)});
  std::vector<Bytes> entries = {record(std::string(1, '\0'), 21, 2048, true, 0),
                                record(std::string(1, '\1'), 20, 2048, true, 0)};
  // The first payload is named "AVSEQ01.DAT;1". Each file's size is its sector count times 2048,
  // not the 2324 bytes each Form 2 sector holds.
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "AVSEQ%02zu.DAT;1", i + 1);
    entries.push_back(record(name, starts[i], lengths[i] * 2048, false, 0x1000 | 0x0500));
  }
  putDirectory(cooked[21], entries);
  bin.reserve(std::size_t{sectors} * 2352);
  for (std::uint32_t n = 0; n < sectors; ++n) {
    // Sectors before kTrack carry the cooked filesystem as Form 1 (submode 0x08). Sectors from
    // kTrack on carry payload bytes as Form 2 (submode 0x20).
    bool form2 = n >= kTrack;
    Bytes raw(2352, 0);
    std::fill(raw.begin() + 1, raw.begin() + 11, 0xFF);
    // The same two-second offset and BCD minute:second:frame address as in a plain raw copy:
    // sector 0 becomes 00:02:00.
    std::uint32_t address = n + 150;
    auto bcd = [](std::uint32_t v) {
      return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
    };
    raw[12] = bcd(address / 4500);
    raw[13] = bcd(address / 75 % 60);
    raw[14] = bcd(address % 75);
    raw[15] = 2;
    raw[18] = raw[22] = form2 ? 0x20 : 0x08;
    if (form2) {
      // upper_bound finds the first file starting after n, and one step back gives the file that
      // holds n. With starts kTrack and kTrack + 3, sector kTrack + 3 belongs to file 1.
      std::size_t file = static_cast<std::size_t>(
          std::upper_bound(starts.begin(), starts.end(), n) - starts.begin() - 1);
      const Bytes& payload = payloads[file];
      std::size_t from = std::size_t{n - starts[file]} * kUser;
      // A short final slice leaves the rest of the sector's user data zero.
      std::size_t k = std::min(kUser, payload.size() - from);
      std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(from), k, raw.begin() + 24);
    } else {
      std::copy(cooked[n].begin(), cooked[n].end(), raw.begin() + 24);
    }
    bin.insert(bin.end(), raw.begin(), raw.end());
  }
}

// A file that cannot be opened reads as an empty vector.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Throws when the file cannot be opened or written.
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

} // namespace videocd
