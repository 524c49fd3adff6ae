#include "isoeditor/BufferedFile.h"

#include <cstring>

CBufferedFile::CBufferedFile() : buffer(kBufferSize, 0) {}

// The file's position is kept here rather than asked of the file: the writer asks after every
// sector.
std::uint64_t CBufferedFile::GetPosition() {
  return filePosition + static_cast<std::uint64_t>(buffered);
}

int CBufferedFile::Open(const char* path, UINT openFlags, CFileException* error) {
  buffered = 0;
  filePosition = 0;
  return file.Open(path, openFlags, error) ? 1 : 0;
}

void CBufferedFile::SetLength(std::uint64_t bytes) {
  file.SetLength(bytes);
}

void CBufferedFile::SeekToBegin() {
  file.SeekToBegin();
  filePosition = 0;
}

std::uint64_t CBufferedFile::GetLength() {
  return file.GetLength();
}

// The buffer goes to the file only when it is full, so every block is 64 KB at a 64 KB offset.
// Blocks of 31 sectors would start and end inside pages: the page cache then has to fill and
// rewrite a partial page at both ends of every block, which halves the throughput.
int CBufferedFile::Write(const void* data, UINT count) {
  if (count > static_cast<UINT>(kBufferSize)) {
    AfxThrowFileException(CFileException::genericException);
  }
  const auto* in = static_cast<const std::uint8_t*>(data);
  auto room = static_cast<UINT>(kBufferSize - buffered);
  UINT first = count < room ? count : room;
  std::memcpy(buffer.data() + buffered, in, first);
  buffered += static_cast<std::int32_t>(first);
  if (buffered == kBufferSize) {
    // The buffer counts as empty only once the file took it: a failed write leaves it to Close.
    file.Write(buffer.data(), static_cast<UINT>(kBufferSize));
    filePosition += static_cast<std::uint64_t>(kBufferSize);
    std::memcpy(buffer.data(), in + first, count - first);
    buffered = static_cast<std::int32_t>(count - first);
  }
  return buffered;
}

void CBufferedFile::Close(int keep) {
  if (!file.IsOpen()) {
    return;
  }
  if (keep != 0) {
    if (buffered > 0) {
      std::int32_t pending = buffered;
      buffered = 0;
      try {
        file.Write(buffer.data(), static_cast<UINT>(pending));
      } catch (CException*) {
        file.Abort();
        throw;
      }
    }
    file.Close();
    return;
  }
  buffered = 0;
  try {
    file.SetLength(0);
  } catch (CException*) {
    file.Abort();
    throw;
  }
  file.Close();
}
