/*
 * Holds a common-controls image list and the links that views use to follow it. TImageList creates
 * its list handle lazily from width, height and the masked flag. Changing any of these destroys
 * the handle and notifies each registered TChangeLink, then OnChange. TChangeLink points at one
 * image list. RegisterChanges and UnRegisterChanges keep the list's links_ and the link's images_
 * consistent in both directions, and destroying either side unhooks the other. Each add, replace
 * or delete checks its arguments, acts on the handle and then fires Change.
 */
#include "ImgList.h"

#include <algorithm>
#include <string>

#include <commctrl.h>

namespace vcl {

// TChangeLink

TChangeLink::~TChangeLink() {
  if (images_ != nullptr) {
    images_->UnRegisterChanges(this);
  }
}

// Leaves the old list before joining the new one. Registering sets images_. Passing null ends with
// images_ cleared by UnRegisterChanges.
void TChangeLink::SetImages(TImageList* images) {
  if (images == images_) {
    return;
  }
  if (images_ != nullptr) {
    images_->UnRegisterChanges(this);
  }
  if (images != nullptr) {
    images->RegisterChanges(this);
  }
}

HIMAGELIST TChangeLink::Handle() const {
  // Asking a linked list for its handle creates that handle if it does not exist yet.
  return images_ != nullptr ? images_->GetHandle() : nullptr;
}

// TImageList

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}

TImageList::~TImageList() {
  // The views let go first, so that none holds the handle once it is destroyed.
  for (TChangeLink* link : std::vector<TChangeLink*>(links_)) {
    link->images_ = nullptr;
    if (link->onChange_) {
      link->onChange_();
    }
  }
  links_.clear();
  if (handle_ != nullptr) {
    ImageList_Destroy(handle_);
  }
}

void TImageList::RegisterChanges(TChangeLink* link) {
  // A link is registered at most once, so repeated SetImages calls with the same list add no
  // duplicates.
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) {
    links_.push_back(link);
  }
  link->images_ = this;
}

void TImageList::UnRegisterChanges(TChangeLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  // Clears images_ only when it still names this list, so a link that already moved to another
  // list keeps it.
  if (link->images_ == this) {
    link->images_ = nullptr;
  }
}

HIMAGELIST TImageList::GetHandle() const {
  if (handle_ == nullptr) {
    handle_ = ImageList_Create(width_, height_, ILC_COLOR32 | (masked_ ? ILC_MASK : 0), 4, 4);
  }
  return handle_;
}

void TImageList::Recreate() {
  if (handle_ != nullptr) {
    ImageList_Destroy(handle_);
    handle_ = nullptr;
  }
  // Links are told after handle_ is cleared, so a link that calls Handle() gets a new, empty list
  // at the new size. Images added before the change are not carried over.
  for (TChangeLink* link : std::vector<TChangeLink*>(links_)) {
    if (link->onChange_) {
      link->onChange_();
    }
  }
  Change();
}

void TImageList::SetWidth(int width) {
  // Zero or negative sizes are ignored.
  if (width != width_ && width > 0) {
    width_ = width;
    Recreate();
  }
}

void TImageList::SetHeight(int height) {
  if (height != height_ && height > 0) {
    height_ = height;
    Recreate();
  }
}

void TImageList::SetMasked(bool masked) {
  if (masked != masked_) {
    masked_ = masked;
    Recreate();
  }
}

int TImageList::GetCount() const {
  // Reports 0 without creating the handle.
  return handle_ != nullptr ? ImageList_GetImageCount(handle_) : 0;
}

void TImageList::Change() {
  if (OnChange) {
    OnChange(this);
  }
}

// GetCount is 0 while there is no handle, so every index fails this check then. Methods that pass
// it can therefore use handle_ directly.
void TImageList::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount()) {
    throw EInvalidOperation("Invalid ImageList Index (" + std::to_string(index) + ")");
  }
}

void TImageList::CheckImage(const TBitmap* image) {
  if (image == nullptr || image->Empty()) {
    throw EInvalidOperation("Invalid image");
  }
}

// GetHandle creates the list if needed. The returned index is whatever ImageList_Add gives, and
// Change fires in either case.
int TImageList::Add(TBitmap* Image, TBitmap* Mask) {
  CheckImage(Image);
  int index =
      ImageList_Add(GetHandle(), Image->GetHandle(), Mask != nullptr ? Mask->GetHandle() : nullptr);
  Change();
  return index;
}

int TImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  CheckImage(Image);
  int index = ImageList_AddMasked(GetHandle(), Image->GetHandle(), ColorToRGB(MaskColor));
  Change();
  return index;
}

int TImageList::AddIcon(TIcon* Image) {
  if (Image == nullptr || Image->Empty()) {
    throw EInvalidOperation("Invalid image");
  }
  int index = ImageList_AddIcon(GetHandle(), Image->GetHandle());
  Change();
  return index;
}

void TImageList::ReplaceMasked(int Index, TBitmap* NewImage, TColor MaskColor) {
  CheckIndex(Index);
  CheckImage(NewImage);
  // The window layer replaces with an icon: the masked picture goes through a list of one.
  HIMAGELIST one = ImageList_Create(width_, height_, ILC_COLOR32 | ILC_MASK, 1, 1);
  HICON icon = nullptr;
  // The temporary one-image list is destroyed before any throw, so it is never left behind. The
  // icon is destroyed after the replace, because the image list keeps its own copy of the icon's
  // image.
  if (ImageList_AddMasked(one, NewImage->GetHandle(), ColorToRGB(MaskColor)) >= 0) {
    icon = ImageList_GetIcon(one, 0, ILD_NORMAL);
  }
  ImageList_Destroy(one);
  if (icon == nullptr) {
    throw EInvalidOperation("Invalid image");
  }
  ImageList_ReplaceIcon(handle_, Index, icon);
  DestroyIcon(icon);
  Change();
}

void TImageList::Delete(int Index) {
  CheckIndex(Index);
  ImageList_Remove(handle_, Index);
  Change();
}

void TImageList::Clear() {
  if (handle_ != nullptr) {
    // An index of -1 removes every image. Change fires even when there is no list.
    ImageList_Remove(handle_, -1);
  }
  Change();
}

// A null Image is accepted after the index check and does nothing. The bitmap matches the screen
// and the list's image size. The DC is deleted before the bitmap is handed to Image, so the bitmap
// is no longer selected into any DC.
void TImageList::GetBitmap(int Index, TBitmap* Image) const {
  CheckIndex(Index);
  if (Image == nullptr) {
    return;
  }
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, width_, height_);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bitmap);
  ImageList_Draw(handle_, Index, dc, 0, 0, ILD_NORMAL);
  DeleteDC(dc);
  Image->SetHandle(bitmap);
}

void TImageList::GetIcon(int Index, TIcon* Image) const {
  CheckIndex(Index);
  if (Image != nullptr) {
    Image->SetHandle(ImageList_GetIcon(handle_, Index, ILD_NORMAL));
  }
}

} // namespace vcl
