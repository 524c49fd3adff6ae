// The editor's model of a disc: one FILENODE per file or folder, the tree the engine walks and
// fills (CFileTree), the file it writes an image into (COutputSink) and its progress callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "windows.h"

class CFileException;

enum NodeKind : std::int32_t {
  NODE_DISK_FILE = 1,    // a file on disk
  NODE_DISK_FOLDER = 2,  // a folder from disk, one made in the editor, or a new volume's root
  NODE_IMAGE_FILE = 3,   // a file inside the opened image
  NODE_IMAGE_FOLDER = 4, // a folder inside the opened image, or the opened image's root
};

inline bool IsFolderKind(std::int32_t kind) {
  return kind == NODE_DISK_FOLDER || kind == NODE_IMAGE_FOLDER;
}

struct FILENODE {
  std::int32_t kind = NODE_DISK_FILE;
  std::uintptr_t treeItem = 0; // the folder's item in the visible folder tree; 0 for files
  std::string name;            // UTF-8; for the root: the volume name
  SYSTEMTIME date{};           // UTC for files and folders from disk and from images
  std::uint32_t size = 0;      // file length; files of 4 GiB or more are never added
  std::uint32_t extent = 0;    // image items: first sector of the data in the opened image
  std::string sourcePath;      // disk files: their path; an opened image's root: the image's
  std::string typeName;
  std::int32_t iconIndex = -1;
  // Scratch of the writer: filled by the layout pass, read by the writing passes, left as they
  // are after a Make.
  std::uint16_t dirNumber = 0;
  std::uint16_t isoDirSectors = 0;
  std::uint16_t jolietDirSectors = 0;
  std::uint32_t isoDirExtent = 0;
  std::uint32_t jolietDirExtent = 0;
  std::uint32_t dataExtent = 0;
};

// Items are opaque nonzero handles; 0 is none. Siblings keep the order of insertion.
class CFileTree {
public:
  using Item = std::uintptr_t;
  virtual ~CFileTree() = default;
  virtual Item GetRoot() = 0;
  virtual Item GetParent(Item item) = 0;
  virtual Item GetFirstChild(Item item) = 0;
  virtual Item GetNextSibling(Item item) = 0;
  virtual Item GetPrevSibling(Item item) = 0;
  // Appends a child after the parent's last child; the tree owns the node from here on.
  virtual Item InsertItem(const std::string& name, std::unique_ptr<FILENODE> node, Item parent) = 0;
  virtual FILENODE* GetNode(Item item) = 0;
  virtual std::string GetItemText(Item item) = 0;
  // Removes one item and frees its node; children are the caller's to delete first.
  virtual void DeleteItem(Item item) = 0;
  virtual void Reset() = 0;
  virtual void SetRootNode(std::unique_ptr<FILENODE> node) = 0;
};

// The file an image is written into. Positions and lengths are 64-bit: an image may pass 4 GiB.
class COutputSink {
public:
  virtual ~COutputSink() = default;
  virtual std::uint64_t GetPosition() = 0;
  virtual int Open(const char* path, UINT openFlags, CFileException* error) = 0;
  virtual void SetLength(std::uint64_t bytes) = 0;
  virtual void SeekToBegin() = 0;
  virtual std::uint64_t GetLength() = 0;
  // count is at most 65,536; raises CFileException* on failure.
  virtual int Write(const void* data, UINT count) = 0;
  // keep nonzero: what was written stays; 0: the file is cut to length 0. Both close it.
  virtual void Close(int keep) = 0;
};

// percent 0-100, or -1 for none; text the stage or the item. 0 asks the engine to stop.
using ProgressCallback = int (*)(int percent, const char* text, void* user);
