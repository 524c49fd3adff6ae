// The image library's record and the list of them that the main window and its forms share.
// The list's owner fills it (from the list files beside the program) and says when it is whole:
// until Ready() nothing may walk it, as the loader may still be appending.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qnvmain {

enum class RecordKind { Plain = 1, Qni = 2, QniLocked = 3 };

// tagIMAGEFILEINFO.
struct ImageRecord {
  RecordKind kind = RecordKind::Plain;
  int smallicon = 1; // imglistVCDs: 1 normal, 14 locked, else an added icon
  int largeicon = 3; // ImageList2: 3 normal, 4 locked, else an added icon
  std::string name;  // unique in the library
  std::string sort = "其它";
  std::string password; // from the QNI header; never stored in the list files
  std::string path;
  std::string detail;
  std::string iconpath; // never stored in the list files
  std::string date;
  std::string size;
};

class ImageLibrary {
public:
  enum class Key { ByPath = 0, ByName = 1 };

  // The first record whose name (or path) equals the text exactly, letter case included.
  [[nodiscard]] ImageRecord* FindImageRecord(Key key, const std::string& text) const {
    for (const auto& record : records_) {
      if ((key == Key::ByName ? record->name : record->path) == text) {
        return record.get();
      }
    }
    return nullptr;
  }

  [[nodiscard]] const std::vector<std::unique_ptr<ImageRecord>>& Records() const {
    return records_;
  }
  void Add(std::unique_ptr<ImageRecord> record) { records_.push_back(std::move(record)); }
  void Clear() { records_.clear(); }

  [[nodiscard]] bool Ready() const { return ready_; }
  void SetReady(bool ready) { ready_ = ready; }

private:
  std::vector<std::unique_ptr<ImageRecord>> records_;
  bool ready_ = false;
};

} // namespace qnvmain
