#pragma once
// CListBoxEx, the list box of the skinned pages: one-line items 20 pixels high, drawn in the
// skin's colours, optionally with a small icon chosen by the item's kind. It tells its parent
// about selections the user makes (message 1125) and double-clicks (message 1135), with the
// list's control identifier as wParam and the item nearest the mouse cursor as lParam: where the
// press, drag or double-click took place, or for a key the mouse pointer's position.
#include <QImage>
#include <QListWidget>
#include <array>

#include "gui/controls/skin_image.h"

namespace velmar {

constexpr uint32_t kMsgListSelChange = 1125;
constexpr uint32_t kMsgListDblClk = 1135;

class CListBoxEx : public QListWidget {
  public:
    // The icon places: kind 2, 3 and 4, each normal and selected.
    enum IconPlace {
        Kind2Normal,
        Kind2Selected,
        Kind3Normal,
        Kind3Selected,
        Kind4Normal,
        Kind4Selected,
        IconPlaces
    };

    explicit CListBoxEx(QWidget* parent = nullptr);
    ~CListBoxEx() override;

    // The identifier the parent gets as wParam of 1125 and 1135.
    int controlId = 0;

    // With typed items each item's data carries a kind in its top byte (kind << 24 | value),
    // and kinds 2, 3 and 4 show their icon.
    void SetTypedItems(bool on) { typed_ = on; }
    bool TypedItems() const { return typed_; }
    // An added item becomes the selection (on at construction).
    void SetSelectOnAdd(bool on) { selectOnAdd_ = on; }

    void SetHighlightColour(COLORREF colour);
    void SetTextColours(COLORREF normal, COLORREF selected);
    // The list's background while it is enabled.
    void SetBackgroundColour(COLORREF colour);
    void SetItemHeight(int height);
    int ItemHeight() const { return itemHeight_; }

    // Appends an item; with select on add it becomes the selection. Gives its index.
    int AddItem(const QString& text, int kind, uint32_t value);
    // Inserts an item at index (-1 appends) and selects the item after it, so the selection
    // stays on the item that was at index. Gives the new item's index, or -1.
    int InsertItem(int index, const QString& text, int kind, uint32_t value);
    // Replaces the item at index and selects index (also when there was no such item).
    void ReplaceItem(int index, const QString& text, int kind, uint32_t value);
    // Each non-empty path replaces the icon of its place; an image that cannot be loaded
    // leaves the place empty. An empty path leaves the place as it is.
    void SetIcons(const std::array<QString, IconPlaces>& paths);
    const QImage& Icon(IconPlace place) const { return icons_[place]; }

    // The selection: index, or -1 for none; an index outside the list clears it.
    int GetCurSel() const;
    void SetCurSel(int index);
    uint32_t ItemData(int index) const;
    // The index of the item nearest to a point of the list, or -1 for an empty list.
    int ItemFromPoint(const QPoint& viewportPos) const;

    // What one item is drawn with (also what the tests check).
    struct ItemLook {
        QColor fill;  // invalid: the list's background shows
        QColor text;
        const QImage* icon;  // null: none
        int textLeft;        // from the item's left edge
    };
    ItemLook LookOf(int index, bool selected) const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The focus ring over the items while the keyboard has the list.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    class Delegate;
    uint32_t DataFor(int kind, uint32_t value) const;
    // Posts msg with the item nearest pointer (global coordinates).
    void Notify(uint32_t msg, const QPoint& pointer);
    // The user's presses, drags and keys choose another item but never leave the list without
    // one: a press where no item is, or a Ctrl+click on the selected one, keeps the item before.
    void KeepSelection(int before);
    void UpdateBackground();

    bool typed_ = false;
    bool selectOnAdd_ = true;
    std::array<QImage, IconPlaces> icons_;
    int itemHeight_ = 20;
    QColor selectedText_, normalText_, highlight_;
    QColor background_;  // invalid until set
    int iconWidth_ = 16, iconHeight_ = 16;
    QPoint doubleClickAt_;
};

}  // namespace velmar
