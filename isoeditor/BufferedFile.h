// The file a new image is written into: the writer's small writes gathered in a 64 KB buffer
// and passed to the file in large blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "afx.h"
#include "isoeditor/FileTree.h"

class CBufferedFile : public COutputSink {
public:
  static constexpr std::int32_t kBufferSize = 65536;

  CBufferedFile();

  std::uint64_t GetPosition() override;
  int Open(const char* path, UINT openFlags, CFileException* error) override;
  void SetLength(std::uint64_t bytes) override;
  // Only while the buffer is empty: the buffered bytes belong to the old position.
  void SeekToBegin() override;
  std::uint64_t GetLength() override;
  int Write(const void* data, UINT count) override;
  void Close(int keep) override;

private:
  CFile file;
  std::vector<std::uint8_t> buffer;
  std::int32_t buffered = 0;
  std::uint64_t filePosition = 0; // file's position: where the buffered bytes go
};
