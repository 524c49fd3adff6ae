// The list box of the standard controls: a "LISTBOX" of texts, drawn by the list itself or, in
// the owner-drawn styles, row by row through OnDrawItem on its Canvas.
#pragma once

#include <memory>

#include "GraphicsCanvas.h"
#include "StdCtrls.h"

namespace vcl {

enum class TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

using TOwnerDrawState = unsigned;
constexpr TOwnerDrawState odSelected = 1;
constexpr TOwnerDrawState odGrayed = 2;
constexpr TOwnerDrawState odDisabled = 4;
constexpr TOwnerDrawState odChecked = 8;
constexpr TOwnerDrawState odFocused = 16;

using TDrawItemEvent =
    std::function<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = std::function<void(TWinControl* Control, int Index, int& Height)>;

class TListBox;

// A list box's items: kept by the control too, so they outlive its window.
class TListBoxStrings : public TStrings {
public:
  explicit TListBoxStrings(TListBox* list) : list_(list) {}
  [[nodiscard]] int GetCount() const override { return static_cast<int>(items_.size()); }
  [[nodiscard]] String Get(int index) const override;
  void Put(int index, String s) override;
  void Insert(int index, const String& s) override;
  void Delete(int index) override;
  void Clear() override;

private:
  friend class TListBox;
  TListBox* list_;
  std::vector<String> items_;
};

// OnClick comes for each choice of the user (not for ItemIndex set by the program). In the
// owner-drawn styles OnDrawItem draws each visible row on Canvas, whose brush and font hold the
// row's default colours (the highlight for the selected row); without a handler the list draws
// the text itself. A variable list asks OnMeasureItem for each row's height as it comes.
class TListBox : public TWinControl {
public:
  explicit TListBox(TComponent* AOwner);
  ~TListBox() override;

  [[nodiscard]] TListBoxStyle GetStyle() const { return style_; }
  void SetStyle(TListBoxStyle style);
  [[nodiscard]] int GetItemHeight() const;
  void SetItemHeight(int height);
  [[nodiscard]] TListBoxStrings* GetItems() const { return const_cast<TListBoxStrings*>(&items_); }
  void SetItems(TListBoxStrings* items) { items_.Assign(*items); }
  [[nodiscard]] int GetItemIndex() const;
  void SetItemIndex(int index);
  [[nodiscard]] int GetTopIndex() const;
  void SetTopIndex(int index);
  [[nodiscard]] TCanvas* GetCanvas() const { return canvas_.get(); }
  void SetCanvasReadOnly(TCanvas* /*canvas*/) {}
  VCL_PROPERTY(TListBox, TListBoxStyle, Style, GetStyle, SetStyle);
  VCL_PROPERTY(TListBox, int, ItemHeight, GetItemHeight, SetItemHeight);
  VCL_PROPERTY(TListBox, TListBoxStrings*, Items, GetItems, SetItems);
  VCL_PROPERTY(TListBox, int, ItemIndex, GetItemIndex, SetItemIndex);
  VCL_PROPERTY(TListBox, int, TopIndex, GetTopIndex, SetTopIndex);
  VCL_PROPERTY(TListBox, TCanvas*, Canvas, GetCanvas, SetCanvasReadOnly);

  // The row at a point of the client area; below the last row -1 when Existing, else Count.
  // Outside the client: -1.
  [[nodiscard]] int ItemAtPos(POINT Pos, bool Existing) const;
  // The row's rectangle in the client area; an empty one for an index that is no row.
  [[nodiscard]] TRect ItemRect(int Index) const;

  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNCommand(TMessage& Message);
  void CNDrawItem(TMessage& Message);
  void CNMeasureItem(TMessage& Message);
  // The row as the list draws it without OnDrawItem: the brush's background and the text.
  virtual void DrawItem(int Index, TRect Rect, TOwnerDrawState State);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
  VCL_MESSAGE_HANDLER(CN_DRAWITEM, TMessage, CNDrawItem)
  VCL_MESSAGE_HANDLER(CN_MEASUREITEM, TMessage, CNMeasureItem)
  END_MESSAGE_MAP(TWinControl)

private:
  friend class TListBoxStrings;
  void RecreateWnd();

  TListBoxStrings items_{this};
  TListBoxStyle style_ = TListBoxStyle::lbStandard;
  int itemHeight_ = 16;
  int itemIndex_ = -1; // while there is no window
  int topIndex_ = 0;
  std::unique_ptr<TCanvas> canvas_;
};

} // namespace vcl
