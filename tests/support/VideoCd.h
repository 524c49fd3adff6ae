// Video CD material for the converter's tests: MPEG-1 program streams made by ffmpeg, and the
// bytes a CD file system serves for a form 2 track file ("RIFF"...."CDXA").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace videocd {

enum class TvSystem { Pal, Ntsc };

// Runs ffmpeg for a VCD program stream of the given length into path (testsrc2 and a 440 Hz sine,
// -target pal-vcd or ntsc-vcd). Throws when ffmpeg fails.
void MakeVcdMpeg(const std::string& path, TvSystem system, int seconds, bool video = true,
                 bool audio = true);

// The same stream, made once per folder (the build tree's fixture cache) and shared by every test
// process: its file is named after the ffmpeg command, so other parameters make another file.
std::string CachedVcdMpeg(const std::string& folder, TvSystem system, int seconds,
                          bool video = true, bool audio = true);

// The file a command writes, made once per folder: "{}" in the command stands for the file. It
// appears by a rename, so processes running side by side never read half of it. Throws when the
// command fails; suffix is the file's extension, which tells ffmpeg the format.
std::string CachedFile(const std::string& folder, const std::string& command,
                       const std::string& suffix);

// A command's standard output, kept beside the cached files: for oracles over cached files only,
// whose output cannot change while the files do not. Throws when the command fails.
std::string CachedOutput(const std::string& folder, const std::string& command);

// The file as cdfs serves a form 2 file: a 44-byte RIFF/CDXA header, then one 2352-byte raw
// sector per 2324 bytes of payload (the payload padded with zeros to whole sectors).
std::vector<std::uint8_t> CdxaFile(const std::vector<std::uint8_t>& payload);

// A Video CD as a raw BIN of mode 2 sectors: a small ISO 9660 tree (volume "VIDEOCD", with its
// path tables) whose MPEGAV\AVSEQ01.DAT holds the payload in 2324-byte form 2 sectors (the last one
// padded). Several payloads are AVSEQ01.DAT, AVSEQ02.DAT ... one after the other.
struct VideoCdBin {
  static constexpr std::uint32_t kTrack = 24; // AVSEQ01.DAT's first sector
  explicit VideoCdBin(const std::vector<std::uint8_t>& payload);
  explicit VideoCdBin(const std::vector<std::vector<std::uint8_t>>& payloads);
  std::vector<std::uint8_t> bin;
  std::uint32_t trackSectors = 0; // AVSEQ01.DAT's
};

std::vector<std::uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Runs a shell command; its standard output, and its exit status in *status.
std::string RunCommand(const std::string& command, int* status = nullptr);

} // namespace videocd
