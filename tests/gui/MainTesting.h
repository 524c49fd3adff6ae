// Pieces the main program's window tests share: the shell calls a test makes, and library records
// as the loader makes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/Mainwnd.h"
#include "qnvwin32/Shell.h"

namespace qnvmaintest {

// Every ShellExecuteA of the test as "verb file", nothing started.
class ShellCalls {
public:
  ShellCalls() {
    qnvwin32::SetShellExecuteObserver([this](const qnvwin32::ShellExecuteCall& c) {
      calls.push_back(c.verb + " " + c.file);
      return true;
    });
  }
  ~ShellCalls() { qnvwin32::SetShellExecuteObserver({}); }
  ShellCalls(const ShellCalls&) = delete;
  ShellCalls& operator=(const ShellCalls&) = delete;
  std::vector<std::string> calls;
};

// A record of the kind's icons, with the comment "注释 " and its name.
inline qnvmain::ImageRecord* AddRecord(qnvmain::TfmQNVDR* form, const std::string& name,
                                       qnvmain::RecordKind kind, const std::string& path,
                                       const std::string& sort = "其它") {
  auto record = std::make_unique<qnvmain::ImageRecord>();
  record->name = name;
  record->kind = kind;
  record->path = path;
  record->sort = sort;
  bool locked = kind == qnvmain::RecordKind::QniLocked;
  record->smallicon = locked ? qnvmain::kSmallIconLocked : qnvmain::kSmallIconNormal;
  record->largeicon = locked ? qnvmain::kLargeIconLocked : qnvmain::kLargeIconNormal;
  record->detail = "注释 " + name;
  return &form->Library.Add(std::move(record));
}

} // namespace qnvmaintest
