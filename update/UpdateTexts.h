// The wizard's texts by number: the defaults stored with the form, each of which the language
// file may override under the key "frmUpdateOnline.str_<n>".
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace update {

class UpdateTexts {
public:
  // The override for a key, if the language file has one.
  using Lookup = std::function<std::optional<std::string>(const std::string& key)>;

  // The default text n (empty for a number the form does not hold).
  static std::string Default(int n);

  void SetLookup(Lookup lookup) { lookup_ = std::move(lookup); }
  [[nodiscard]] std::string Text(int n) const;

private:
  Lookup lookup_;
};

} // namespace update
