// The common dialogs of the class library: the open and save dialogs over the window layer's
// GetOpenFileNameA and GetSaveFileNameA, and SelectDirectory over SHBrowseForFolderA. Each runs
// modal over the thread's forms, which it disables for that time, as a form's ShowModal does.
#pragma once

#include <memory>

#include "Classes.h"

namespace vcl {

using TOpenOptions = unsigned;
constexpr TOpenOptions ofOverwritePrompt = 0x01;
constexpr TOpenOptions ofAllowMultiSelect = 0x02;
constexpr TOpenOptions ofPathMustExist = 0x04;
constexpr TOpenOptions ofFileMustExist = 0x08;

class TOpenDialog : public TComponent {
public:
  explicit TOpenDialog(TComponent* AOwner);
  ~TOpenDialog() override;

  // Pairs of a description and ";"-separated patterns, all joined by "|".
  [[nodiscard]] String GetFilter() const { return filter_; }
  void SetFilter(String filter) { filter_ = std::move(filter); }
  // The chosen file type, from 1; Execute leaves the user's choice here.
  [[nodiscard]] int GetFilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int index) { filterIndex_ = index; }
  // Put after a typed name that has no extension; passed on as given ("ISO", ".ISO", "*.ISO").
  [[nodiscard]] String GetDefaultExt() const { return defaultExt_; }
  void SetDefaultExt(String ext) { defaultExt_ = std::move(ext); }
  [[nodiscard]] String GetInitialDir() const { return initialDir_; }
  void SetInitialDir(String dir) { initialDir_ = std::move(dir); }
  // The file the dialog opens with, and after Execute the one chosen (the first of several).
  [[nodiscard]] String GetFileName() const { return fileName_; }
  void SetFileName(String name) { fileName_ = std::move(name); }
  // Every file chosen by the last Execute, each a whole path; empty when it returned false.
  [[nodiscard]] TStrings* GetFiles() const { return files_.get(); }
  void SetFilesReadOnly(TStrings* /*files*/) {}
  // The dialog's caption; empty: the dialog's own ("打开", "另存为").
  [[nodiscard]] String GetTitle() const { return title_; }
  void SetTitle(String title) { title_ = std::move(title); }
  [[nodiscard]] TOpenOptions GetOptions() const { return options_; }
  void SetOptions(TOpenOptions options) { options_ = options; }

  VCL_PROPERTY(TOpenDialog, String, Filter, GetFilter, SetFilter);
  VCL_PROPERTY(TOpenDialog, int, FilterIndex, GetFilterIndex, SetFilterIndex);
  VCL_PROPERTY(TOpenDialog, String, DefaultExt, GetDefaultExt, SetDefaultExt);
  VCL_PROPERTY(TOpenDialog, String, InitialDir, GetInitialDir, SetInitialDir);
  VCL_PROPERTY(TOpenDialog, String, FileName, GetFileName, SetFileName);
  VCL_PROPERTY(TOpenDialog, TStrings*, Files, GetFiles, SetFilesReadOnly);
  VCL_PROPERTY(TOpenDialog, String, Title, GetTitle, SetTitle);
  VCL_PROPERTY(TOpenDialog, TOpenOptions, Options, GetOptions, SetOptions);

  // True when the user chose; false for a cancel, and for a selection of several files whose
  // names do not fit the 65,535 bytes the dialog is given for them.
  virtual bool Execute();

protected:
  // The window layer's call for this dialog.
  [[nodiscard]] virtual bool SaveDialog() const { return false; }

private:
  String filter_;
  int filterIndex_ = 1;
  String defaultExt_;
  String initialDir_;
  String fileName_;
  std::unique_ptr<TStringList> files_;
  String title_;
  TOpenOptions options_ = 0;
};

class TSaveDialog : public TOpenDialog {
public:
  explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}

protected:
  [[nodiscard]] bool SaveDialog() const override { return true; }
};

// The folder dialog with Caption above its tree, opened on Directory when that folder exists;
// true, with the folder in Directory, when the user chose one (only folders with a path count).
// The tree is always the whole one, from the desktop: Root is taken as "".
bool SelectDirectory(const String& Caption, const String& Root, String& Directory);

} // namespace vcl
