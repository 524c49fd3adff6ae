// Arbitrary bytes as an image file for the editor: find its volume, load its tree and extract
// it, as opening an image and extracting its root would. The first byte chooses whether the
// input stands behind a zero system area (sectors from 16 on) or is the whole file (headers,
// raw sectors).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "isoeditor/DataTree.h"
#include "isoeditor/IsoImage.h"
#include "testing/TestRoot.h"

namespace {

int GoOn(int, const char*, void*) {
  return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qnvwin32::testing::TestRoot root;
  if (size == 0) {
    return 0;
  }
  std::string image = root.Scratch() + "/input.iso";
  std::string out = root.Scratch() + "/out";
  {
    std::ofstream file(image, std::ios::binary | std::ios::trunc);
    if ((data[0] & 1) == 0) {
      std::string systemArea(16 * 2048, '\0');
      file.write(systemArea.data(), static_cast<std::streamsize>(systemArea.size()));
    }
    file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  CImageReader reader;
  if (reader.Open(image.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
    std::uint8_t sector[2048];
    reader.Seek(16 * 2048, CFile::begin);
    reader.Read(sector, sizeof sector);
  }
  reader.Abort();
  DataTree tree;
  CIsoImage loader;
  loader.Load(&tree, image.c_str(), GoOn, nullptr);
  std::filesystem::create_directories(out);
  CIsoImage extractor;
  extractor.Expand(&tree, tree.GetRoot(), out.c_str(), GoOn, nullptr);
  std::filesystem::remove_all(out);
  tree.Clear();
  return 0;
}
