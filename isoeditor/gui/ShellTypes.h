// The file list's type names and icons as the shell gives them, by name alone: no temporary file
// stands for an extension.
#pragma once

#include "isoeditor/DataTree.h"

class CShellTypes : public FileTypeSource {
public:
  FileType ForExtension(const std::string& lowerCaseExtension) override;
  FileType ForFolder() override;
};
