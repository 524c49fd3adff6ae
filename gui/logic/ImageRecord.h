// The image library's record and the list of them that the main window and its forms share.
// The list's owner fills it (from the list files beside the program) and says when it is whole:
// until Ready() nothing may walk it, as the loader may still be appending.
//
// The list keeps two maps beside its records, by exact path and by name with ASCII case folded,
// so that a lookup and a unique name cost one probe however large the library is. A record's
// name therefore changes only through Rename, and a record leaves only through Remove.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qnvmain {

enum class RecordKind { Plain = 1, Qni = 2, QniLocked = 3 };

// The icon indexes of the two image lists.
constexpr int kSmallIconNormal = 1;
constexpr int kSmallIconLocked = 14;
constexpr int kLargeIconNormal = 3;
constexpr int kLargeIconLocked = 4;

// tagIMAGEFILEINFO.
struct ImageRecord {
  RecordKind kind = RecordKind::Plain;
  int smallicon = kSmallIconNormal; // imglistVCDs: 1 normal, 14 locked, else an added icon
  int largeicon = kLargeIconNormal; // ImageList2: 3 normal, 4 locked, else an added icon
  std::string name;                 // unique in the library
  std::string sort = "其它";
  std::string password; // from the QNI header; never stored in the list files
  std::string path;
  std::string detail;
  std::string iconpath; // never stored in the list files
  std::string date;
  std::string size;
  // Kept in memory only. The record file it was read from or last written to (full Windows
  // path), "" for a record not yet saved: a delete removes that file, never one made from the
  // name, which a user may have chosen to point anywhere.
  std::string recordFile;
  // A file whose image kind could not be read when the record was made (its computer was not
  // reachable): it is probed again before its first insertion, so a locked QNI is not inserted
  // without its password.
  bool unprobed = false;
};

// Where the number of a unique name goes (see UniqueName).
enum class NumberPlacement {
  BeforeFirstDot, // "disc" -> "disc1", "a.b" -> "a1.b": files added by the user
  FoundPlain,     // as BeforeFirstDot, but a name without a dot gets it in front: "1name"
};

// Letters A-Z folded to lower case, every other byte as it is.
[[nodiscard]] std::string FoldAsciiCase(const std::string& text);

class ImageLibrary {
public:
  enum class Key { ByPath = 0, ByName = 1 };

  // The first record whose name (or path) equals the text exactly, letter case included.
  [[nodiscard]] ImageRecord* FindImageRecord(Key key, const std::string& text) const;
  // The first record whose name equals the text without regard to ASCII case.
  [[nodiscard]] ImageRecord* FindNameFolded(const std::string& text) const;
  // Whether some record other than `except` bears the name, without regard to ASCII case: list
  // files are found without regard to case, so "Disc" and "disc" would share one.
  [[nodiscard]] bool NameTaken(const std::string& name, const ImageRecord* except = nullptr) const;

  // The name itself when no record bears it, else the first of the name with 1, 2, 3, ... put in
  // as `placement` says that none bears.
  [[nodiscard]] std::string UniqueName(const std::string& name, NumberPlacement placement) const;

  [[nodiscard]] const std::vector<std::unique_ptr<ImageRecord>>& Records() const {
    return records_;
  }
  [[nodiscard]] std::size_t Count() const { return records_.size(); }
  // A number that no other record added to this list bears, before or after.
  [[nodiscard]] std::uint64_t Serial(const ImageRecord* record) const { return OrderOf(record); }
  // The record of that serial when it is still in the list (a handler that ran meanwhile may
  // have deleted it, and a new record may live at its address).
  [[nodiscard]] ImageRecord* Holding(const ImageRecord* record, std::uint64_t serial) const;
  ImageRecord& Add(std::unique_ptr<ImageRecord> record);
  // Gives the record back to the caller (to free it when its handlers are done with it); null
  // when it is not in the list.
  std::unique_ptr<ImageRecord> Remove(const ImageRecord* record);
  void Rename(ImageRecord& record, const std::string& name);
  void Clear();

  // Counts every change made through the list, and those its users report by Touch (a record
  // moved to another folder, a comment edited): a save clears the changed flag only when the
  // count did not move while it wrote.
  [[nodiscard]] std::uint64_t Changes() const { return changes_; }
  void Touch() { ++changes_; }

  [[nodiscard]] bool Ready() const { return ready_; }
  void SetReady(bool ready) { ready_ = ready; }

private:
  struct Entry {
    ImageRecord* record;
    std::uint64_t order; // the record's place in the list, for the first of equal keys
  };
  using Index = std::unordered_map<std::string, std::vector<Entry>>;
  static void Insert(Index& index, const std::string& key, Entry entry);
  static void Erase(Index& index, const std::string& key, const ImageRecord* record);
  [[nodiscard]] std::uint64_t OrderOf(const ImageRecord* record) const;
  void ForgetNumberHints();

  std::vector<std::unique_ptr<ImageRecord>> records_;
  Index byPath_;
  Index byFoldedName_;
  std::unordered_map<const ImageRecord*, std::uint64_t> order_;
  // By folded name and placement: every number below this one was taken when it was found, so
  // the next unique name starts its search there. Adds take names and keep it true; a rename or a
  // removal may free one and forgets them all. (Many images bear one header title.)
  mutable std::unordered_map<std::string, std::uint64_t> numberHints_[2];
  std::uint64_t nextOrder_ = 0;
  std::uint64_t changes_ = 0;
  bool ready_ = false;
};

} // namespace qnvmain
