// The editor's engine: writes the tree as an ISO 9660 image with a Joliet tree (Make), tells
// the size of that image (ComputeSize), reads an image into the tree (Load) and copies items of
// the loaded image out to disk (Expand). Results are 1 or 0; the class library's exceptions are
// caught inside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "isoeditor/FileTree.h"
#include "isoeditor/ImageReader.h"
#include "isoeditor/IsoRecords.h"

class CIsoImage {
public:
  CIsoImage();
  ~CIsoImage();
  CIsoImage(const CIsoImage&) = delete;
  CIsoImage& operator=(const CIsoImage&) = delete;

  // tree may be null to keep the one of an earlier call.
  int Make(CFileTree* tree, const char* targetPath, COutputSink* sink, ProgressCallback callback,
           void* user);
  // Bytes of the image Make would write now; 0 when the tree cannot be written.
  std::uint64_t ComputeSize(CFileTree* tree);
  // The root item, or 0. The tree's root must exist.
  CFileTree::Item Load(CFileTree* tree, const char* path, ProgressCallback callback, void* user);
  // Copies item (a folder with all it holds, or one file) into the existing disk folder. 1 when
  // every item was copied or passed over on the user's answer.
  int Expand(CFileTree* tree, CFileTree::Item item, const char* folder, ProgressCallback callback,
             void* user);

  // Asked when an extracted file exists (node the image's file): 1 replace, 2 replace all, 3 do
  // not replace, 4 cancel. Unset, nothing is overwritten.
  std::function<int(const std::string& targetPath, const FILENODE& node)> ReplacePrompt;

  CImageReader reader;
  std::vector<std::uint8_t> zeroSector;
  std::string errorText;

  std::uint32_t descriptorSector = 16;
  std::uint32_t isoPathTableSector = 19;
  std::uint32_t jolietPathTableSector = 0;
  std::uint32_t isoPathTableMSector = 0;
  std::uint32_t jolietPathTableMSector = 0;
  std::uint32_t isoDirsSector = 0;
  std::uint32_t jolietDirsSector = 0;
  std::uint32_t dataSector = 0;
  std::uint32_t totalSectors = 0;
  std::uint32_t isoPathTableSize = 0;
  std::uint32_t jolietPathTableSize = 0;
  iso::RootRecord isoRootRecord{};
  iso::RootRecord jolietRootRecord{};

private:
  struct Entry {
    CFileTree::Item item = 0;
    FILENODE* node = nullptr;
    std::size_t parent = 0;
    std::size_t firstChild = 0;
    std::size_t childCount = 0;
    std::string isoId;
    std::u16string jolietId;
  };
  struct Stop {
    bool keep;
  };

  bool Layout();
  void Report(int percent, const std::string& text, bool keep);
  void ReportPosition(const std::string& text, bool keep);
  void ExpectPosition(std::uint64_t bytes);
  void WriteZeroSectors(std::uint64_t count);
  void WriteBytes(const std::vector<std::uint8_t>& bytes);
  void WritePathTable(bool joliet, bool bigEndian);
  void WriteDirectory(std::size_t index, bool joliet);
  void WriteDiskFile(const Entry& entry);
  void WriteImageFile(const Entry& entry);
  int AskReadError(const std::string& path);
  int MakeStages(const char* targetPath);
  bool WalkDirectories(CFileTree::Item root, const iso::RootRecord& record, bool joliet);
  int ExpandItems(CFileTree::Item item, const std::string& folder);
  bool ExpandFile(const FILENODE& node, const std::string& target, bool* cancelled);

  CFileTree* tree_ = nullptr;
  COutputSink* sink_ = nullptr;
  ProgressCallback callback_ = nullptr;
  void* user_ = nullptr;
  std::vector<Entry> entries_;
  std::uint64_t imageLength_ = 0;
  std::int8_t gmtOffset_ = 0;
  SYSTEMTIME makeTime_{};
  bool replaceAll_ = false;
};
