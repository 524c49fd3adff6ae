// Image lists: pictures of one size behind the window layer's image list, shared by the views
// that show them. A view never frees the list; a change of a list repaints every view of it, and
// a freed list leaves its views without images.
#pragma once

#include <functional>
#include <vector>

#include <commctrl.h>

#include "Classes.h"
#include "ComCtrlsBars.h"
#include "Graphics.h"

namespace vcl {

class TImageList;

// A view's hold on an image list: told when the list's handle changes (a new size) and when the
// list goes away (Images is nullptr then). It lets go of the list when it goes itself.
class TChangeLink {
public:
  explicit TChangeLink(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
  TChangeLink(const TChangeLink&) = delete;
  TChangeLink& operator=(const TChangeLink&) = delete;
  ~TChangeLink();

  [[nodiscard]] TImageList* GetImages() const { return images_; }
  void SetImages(TImageList* images);
  // The list's handle, for the view's window; nullptr without a list.
  [[nodiscard]] HIMAGELIST Handle() const;

private:
  friend class TImageList;
  TImageList* images_ = nullptr;
  std::function<void()> onChange_;
};

// Bars take it as their TBarImages; the views hold it through a TChangeLink.
class TImageList : public TComponent, public TBarImages {
public:
  explicit TImageList(TComponent* AOwner);
  ~TImageList() override;

  [[nodiscard]] HIMAGELIST ImagesHandle() const override { return GetHandle(); }

  // A new size or mask makes an empty list.
  [[nodiscard]] int GetWidth() const { return width_; }
  void SetWidth(int width);
  [[nodiscard]] int GetHeight() const { return height_; }
  void SetHeight(int height);
  [[nodiscard]] bool GetMasked() const { return masked_; }
  void SetMasked(bool masked);
  [[nodiscard]] int GetCount() const;
  void SetCountReadOnly(int /*count*/) {}
  // The window layer's list, made when first read.
  [[nodiscard]] HIMAGELIST GetHandle() const;
  void SetHandleReadOnly(HIMAGELIST /*handle*/) {}
  VCL_PROPERTY(TImageList, int, Width, GetWidth, SetWidth);
  VCL_PROPERTY(TImageList, int, Height, GetHeight, SetHeight);
  VCL_PROPERTY(TImageList, bool, Masked, GetMasked, SetMasked);
  VCL_PROPERTY(TImageList, int, Count, GetCount, SetCountReadOnly);
  VCL_PROPERTY(TImageList, HIMAGELIST, Handle, GetHandle, SetHandleReadOnly);

  // A bitmap n widths wide adds n images; the index of the first, -1 when none was added.
  // EInvalidOperation for a missing or empty bitmap.
  int Add(TBitmap* Image, TBitmap* Mask);
  // The pixels of MaskColor are clear.
  int AddMasked(TBitmap* Image, TColor MaskColor);
  // The icon scaled to the list's size.
  int AddIcon(TIcon* Image);
  // EInvalidOperation for an index outside the list.
  void ReplaceMasked(int Index, TBitmap* NewImage, TColor MaskColor);
  void Delete(int Index);
  void Clear();
  // The image on a clear bitmap of the list's size (its mask as the alpha).
  void GetBitmap(int Index, TBitmap* Image) const;
  void GetIcon(int Index, TIcon* Image) const;

  TNotifyEvent OnChange;

  void RegisterChanges(TChangeLink* link);
  void UnRegisterChanges(TChangeLink* link);

private:
  void CheckIndex(int index) const;
  static void CheckImage(const TBitmap* image);
  // Images were added, replaced or removed.
  void Change();
  // The list is made again (empty) at the next read of its handle; the views follow.
  void Recreate();

  int width_ = 16;
  int height_ = 16;
  bool masked_ = true;
  mutable HIMAGELIST handle_ = nullptr;
  std::vector<TChangeLink*> links_;
};

} // namespace vcl
