#include "tests/support/VideoCd.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace videocd {

namespace {

void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

} // namespace

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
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
  int raw = ::pclose(pipe);
  if (status != nullptr) {
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return output;
}

void MakeVcdMpeg(const std::string& path, TvSystem system, int seconds, bool video, bool audio) {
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
  command += " '" + path + "'";
  int status = 0;
  RunCommand(command, &status);
  if (status != 0) {
    throw std::runtime_error("ffmpeg failed: " + command);
  }
}

std::vector<std::uint8_t> CdxaFile(const std::vector<std::uint8_t>& payload) {
  constexpr std::size_t kRaw = 2352;
  constexpr std::size_t kUser = 2324;
  std::size_t sectors = (payload.size() + kUser - 1) / kUser;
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
    std::size_t n = std::min(kUser, payload.size() - s * kUser);
    std::memcpy(sector + 24, payload.data() + s * kUser, n);
  }
  return out;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

} // namespace videocd
