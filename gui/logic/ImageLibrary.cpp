/*
 * Keeps the owned image records with two indexes, one by exact path and one by ASCII-folded name.
 * Each bucket is sorted by the order number a record got when it was added, so a bucket's front is
 * its earliest record. order_ maps each held record to that number and doubles as the membership
 * test. Every change bumps changes_, and every removal, rename or clear drops the number hints
 * UniqueName keeps.
 */
#include <algorithm>

#include "gui/logic/ImageRecord.h"

namespace qnvmain {

// Only A to Z change, so GBK bytes above 0x7F stay as they are.
std::string FoldAsciiCase(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return folded;
}

void ImageLibrary::Insert(Index& index, const std::string& key, Entry entry) {
  std::vector<Entry>& bucket = index[key];
  // upper_bound puts the new entry after every one with an equal or lower order, keeping each
  // bucket ascending.
  auto at = std::upper_bound(bucket.begin(), bucket.end(), entry.order,
                             [](std::uint64_t order, const Entry& e) { return order < e.order; });
  bucket.insert(at, entry);
}

void ImageLibrary::Erase(Index& index, const std::string& key, const ImageRecord* record) {
  auto found = index.find(key);
  if (found == index.end()) {
    return;
  }
  std::erase_if(found->second, [record](const Entry& e) { return e.record == record; });
  // An emptied bucket is removed, so every bucket a lookup finds has a front.
  if (found->second.empty()) {
    index.erase(found);
  }
}

std::uint64_t ImageLibrary::OrderOf(const ImageRecord* record) const {
  auto found = order_.find(record);
  return found != order_.end() ? found->second : 0;
}

ImageRecord* ImageLibrary::FindImageRecord(Key key, const std::string& text) const {
  if (key == Key::ByPath) {
    auto found = byPath_.find(text);
    return found != byPath_.end() ? found->second.front().record : nullptr;
  }
  auto found = byFoldedName_.find(FoldAsciiCase(text));
  if (found == byFoldedName_.end()) {
    return nullptr;
  }
  for (const Entry& e : found->second) {
    // The folded bucket narrows the search, but the exact name must still match, so "Disc" does
    // not find "DISC".
    if (e.record->name == text) {
      return e.record;
    }
  }
  return nullptr;
}

ImageRecord* ImageLibrary::Holding(const ImageRecord* record, std::uint64_t serial) const {
  auto found = order_.find(record);
  // The serial must equal the record's order, so an address reused by a later record after a
  // removal does not pass.
  if (found == order_.end() || found->second != serial) {
    return nullptr;
  }
  // The list owns its records and hands them out for change; this is one of them.
  return const_cast<ImageRecord*>(record);
}

ImageRecord* ImageLibrary::FindNameFolded(const std::string& text) const {
  auto found = byFoldedName_.find(FoldAsciiCase(text));
  return found != byFoldedName_.end() ? found->second.front().record : nullptr;
}

bool ImageLibrary::NameTaken(const std::string& name, const ImageRecord* except) const {
  auto found = byFoldedName_.find(FoldAsciiCase(name));
  if (found == byFoldedName_.end()) {
    return false;
  }
  return std::any_of(found->second.begin(), found->second.end(),
                     [except](const Entry& e) { return e.record != except; });
}

std::string ImageLibrary::UniqueName(const std::string& name, NumberPlacement placement) const {
  if (!NameTaken(name)) {
    return name;
  }
  std::size_t dot = name.find('.');
  // Hints are kept per placement and folded name, so a repeated request starts at the last number
  // that worked instead of 1.
  std::uint64_t& hint =
      numberHints_[placement == NumberPlacement::FoundPlain ? 1 : 0][FoldAsciiCase(name)];
  for (std::uint64_t k = std::max<std::uint64_t>(hint, 1);; ++k) {
    std::string number = std::to_string(k);
    std::string candidate;
    if (dot != std::string::npos) {
      // The number goes before the first dot: "disc.iso" with 2 gives "disc2.iso". Without a dot,
      // FoundPlain puts it in front ("2disc") and the other placement behind ("disc2").
      candidate = name.substr(0, dot) + number + name.substr(dot);
    } else if (placement == NumberPlacement::FoundPlain) {
      candidate = number + name;
    } else {
      candidate = name + number;
    }
    if (!NameTaken(candidate)) {
      hint = k;
      return candidate;
    }
  }
}

void ImageLibrary::ForgetNumberHints() {
  for (auto& hints : numberHints_) {
    hints.clear();
  }
}

ImageRecord& ImageLibrary::Add(std::unique_ptr<ImageRecord> record) {
  ImageRecord* added = record.get();
  std::uint64_t order = nextOrder_++;
  order_[added] = order;
  Insert(byPath_, added->path, {added, order});
  Insert(byFoldedName_, FoldAsciiCase(added->name), {added, order});
  records_.push_back(std::move(record));
  ++changes_;
  return *added;
}

std::unique_ptr<ImageRecord> ImageLibrary::Remove(const ImageRecord* record) {
  auto found = std::find_if(records_.begin(), records_.end(),
                            [record](const auto& r) { return r.get() == record; });
  if (found == records_.end()) {
    return nullptr;
  }
  std::unique_ptr<ImageRecord> removed = std::move(*found);
  records_.erase(found);
  Erase(byPath_, removed->path, removed.get());
  Erase(byFoldedName_, FoldAsciiCase(removed->name), removed.get());
  order_.erase(removed.get());
  // A removal can free a lower number, so the hints start over.
  ForgetNumberHints();
  ++changes_;
  return removed;
}

void ImageLibrary::Rename(ImageRecord& record, const std::string& name) {
  // A record the library does not hold is only renamed; the indexes stay untouched.
  if (order_.find(&record) == order_.end()) {
    record.name = name;
    return;
  }
  Erase(byFoldedName_, FoldAsciiCase(record.name), &record);
  record.name = name;
  // OrderOf keeps the record's original place in its new bucket.
  Insert(byFoldedName_, FoldAsciiCase(record.name), {&record, OrderOf(&record)});
  ForgetNumberHints();
  ++changes_;
}

void ImageLibrary::Clear() {
  records_.clear();
  byPath_.clear();
  byFoldedName_.clear();
  order_.clear();
  ForgetNumberHints();
  ++changes_;
}

} // namespace qnvmain
