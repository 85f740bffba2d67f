/*
 * A single-selection list widget whose items are drawn by a private delegate from the colours and
 * icons that LookOf picks for each row. Item data sits under Qt::UserRole. When typed items are
 * on, that data packs a kind in its top byte. Mouse and key handlers record the selection before
 * the base class acts, and KeepSelection restores it if the user's input left none. A selection
 * change made by the user, or a double-click, posts a message to the parent widget with the item
 * nearest the pointer.
 */
#include "gui/controls/list_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <limits>

#include "gui/controls/focus_ring.h"
#include "gui/controls/skin_image.h"
#include "gui/controls/skin_text.h"
#include "gui/platform/message_event.h"
#include "gui/platform/window_system.h"

namespace velmar {

namespace {

// The desktop's colours where the list has none of its own: the text and selection colours
// until the owner sets them, the background and text of a disabled list.
QColor SystemColour(QPalette::ColorGroup group, QPalette::ColorRole role) {
    // Reads the application palette on every call, so a colour taken here follows whatever palette
    // is current at that moment.
    return QApplication::palette().color(group, role);
}

}  // namespace

class CListBoxEx::Delegate : public QStyledItemDelegate {
  public:
    explicit Delegate(CListBoxEx* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const ItemLook look = list_->LookOf(index.row(), selected);
        const QRect& r = option.rect;
        if (look.fill.isValid()) p->fillRect(r, look.fill);
        // The icon sits 5 pixels in and is centred vertically: with the default item height of 20
        // and icon height of 16 it starts 2 pixels below the row's top.
        if (look.icon)
            DrawSkinImage(
                *p,
                QRect(r.left() + 5, r.top() + (list_->itemHeight_ - list_->iconHeight_) / 2,
                      list_->iconWidth_, list_->iconHeight_),
                *look.icon);
        p->setFont(list_->font());
        p->setPen(look.text);
        DrawSingleLine(
            *p, QRect(r.left() + look.textLeft, r.top(), r.width() - look.textLeft, r.height()),
            index.data(Qt::DisplayRole).toString());
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Every row has the list's fixed item height. Because the constructor turns on uniform
        // item sizes, a new height only takes effect after SetItemHeight lays the items out again.
        return QSize(list_->viewport()->width(), list_->itemHeight_);
    }

  private:
    CListBoxEx* list_;
};

CListBoxEx::CListBoxEx(QWidget* parent)
    : QListWidget(parent),
      selectedText_(SystemColour(QPalette::Active, QPalette::HighlightedText)),
      normalText_(SystemColour(QPalette::Active, QPalette::Text)),
      highlight_(SystemColour(QPalette::Active, QPalette::Highlight)) {
    setItemDelegate(new Delegate(this));
    setFont(SkinFont(15, 600));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setFocusPolicy(Qt::StrongFocus);
    // background_ is still invalid at this point, so the enabled background starts as the
    // palette's Base colour.
    UpdateBackground();
    // The double-click's own position: the view tells it no other way.
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this] { Notify(kMsgListDblClk, doubleClickAt_); });
}

CListBoxEx::~CListBoxEx() = default;

void CListBoxEx::SetHighlightColour(COLORREF colour) {
    highlight_ = ColorFromRef(colour);
    viewport()->update();
}

void CListBoxEx::SetTextColours(COLORREF normal, COLORREF selected) {
    normalText_ = ColorFromRef(normal);
    selectedText_ = ColorFromRef(selected);
    viewport()->update();
}

void CListBoxEx::SetBackgroundColour(COLORREF colour) {
    background_ = ColorFromRef(colour);
    UpdateBackground();
}

void CListBoxEx::SetItemHeight(int height) {
    itemHeight_ = height;
    doItemsLayout();
    viewport()->update();
}

void CListBoxEx::UpdateBackground() {
    QPalette pal = palette();
    const QColor enabled =
        background_.isValid() ? background_ : SystemColour(QPalette::Active, QPalette::Base);
    pal.setColor(QPalette::Active, QPalette::Base, enabled);
    pal.setColor(QPalette::Inactive, QPalette::Base, enabled);
    pal.setColor(QPalette::Disabled, QPalette::Base,
                 SystemColour(QPalette::Disabled, QPalette::Window));
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    viewport()->update();
}

void CListBoxEx::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    // Enabling or disabling changes the background and every item's text.
    if (event->type() == QEvent::EnabledChange) viewport()->update();
}

uint32_t CListBoxEx::DataFor(int kind, uint32_t value) const {
    // The value keeps only its low 24 bits when typed: kind 3 with value 0x01234567 gives
    // 0x03234567. Untyped data is stored whole.
    return typed_ ? static_cast<uint32_t>(kind) << 24 | (value & 0xFFFFFF) : value;
}

int CListBoxEx::AddItem(const QString& text, int kind, uint32_t value) {
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, DataFor(kind, value));
    addItem(item);
    const int index = count() - 1;
    if (selectOnAdd_) SetCurSel(index);
    return index;
}

int CListBoxEx::InsertItem(int index, const QString& text, int kind, uint32_t value) {
    int at = -1;
    if (index == -1 || (index >= 0 && index <= count())) {
        at = index == -1 ? count() : index;
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, DataFor(kind, value));
        insertItem(at, item);
    }
    // The selection moves to index + 1 even when index was out of range and nothing was inserted.
    SetCurSel(index + 1);
    return at;
}

void CListBoxEx::ReplaceItem(int index, const QString& text, int kind, uint32_t value) {
    if (index >= 0 && index < count()) {
        // takeItem hands ownership of the removed item back to the caller, so it is deleted here.
        // The new item then takes its row.
        delete takeItem(index);
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, DataFor(kind, value));
        insertItem(index, item);
    }
    SetCurSel(index);
}

void CListBoxEx::SetIcons(const std::array<QString, IconPlaces>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].isEmpty()) continue;
        const QImage image = LoadSkinImageAt(paths[i]);
        icons_[i] =
            image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    viewport()->update();
}

int CListBoxEx::GetCurSel() const {
    const QList<QListWidgetItem*> chosen = selectedItems();
    // Single selection means at most one item is selected, so the first selected item is the
    // selection.
    return chosen.isEmpty() ? -1 : row(chosen.front());
}

void CListBoxEx::SetCurSel(int index) {
    if (index >= 0 && index < count()) {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        clearSelection();
        // The current row is reset as well as the selection, so no row keeps a current-item
        // marker.
        setCurrentRow(-1);
    }
}

uint32_t CListBoxEx::ItemData(int index) const {
    const QListWidgetItem* it = item(index);
    // An index with no item gives 0, the same as an item whose data is 0.
    return it ? it->data(Qt::UserRole).toUInt() : 0;
}

int CListBoxEx::ItemFromPoint(const QPoint& viewportPos) const {
    int nearest = -1;
    int best = std::numeric_limits<int>::max();
    const QRect area = viewport()->rect();
    for (int i = 0; i < count(); ++i) {
        const QRect r = visualItemRect(item(i));
        // Only rows that overlap the viewport count. If no row is visible the result stays -1,
        // even when the list has items.
        if (!r.intersects(area)) continue;
        // Distance is vertical only, and 0 inside a row. With 20-pixel rows at 0..19 and 20..39, a
        // point at y 45 is 26 from row 0 and 6 from row 1, so row 1 wins. On a tie the earlier row
        // is kept, because the comparison is strict.
        const int distance = viewportPos.y() < r.top()      ? r.top() - viewportPos.y()
                             : viewportPos.y() > r.bottom() ? viewportPos.y() - r.bottom()
                                                            : 0;
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

CListBoxEx::ItemLook CListBoxEx::LookOf(int index, bool selected) const {
    ItemLook look{QColor(), normalText_, nullptr, 5};
    if (selected) {
        look.fill = highlight_;
        look.text = selectedText_;
    }
    // A disabled list overrides the selected text colour too, while the highlight fill stays.
    if (!isEnabled()) look.text = SystemColour(QPalette::Active, QPalette::Dark);
    if (typed_) {
        const uint32_t kind = ItemData(index) >> 24;
        if (kind >= 2 && kind <= 4) {
            // Kinds 2 to 4 map to pairs of places: kind 3 selected gives (3 - 2) * 2 + 1 = 3,
            // which is Kind3Selected.
            const QImage& icon = icons_[(kind - 2) * 2 + (selected ? 1 : 0)];
            if (!icon.isNull()) look.icon = &icon;
        }
        // Every typed item leaves room for an icon, 26 pixels with the default icon width, whether
        // or not an icon is drawn.
        look.textLeft = iconWidth_ + 10;
    }
    return look;
}

void CListBoxEx::Notify(uint32_t msg, const QPoint& pointer) {
    PostMessage(parentWidget(), msg, static_cast<uintptr_t>(controlId),
                ItemFromPoint(viewport()->mapFromGlobal(pointer)));
}

void CListBoxEx::KeepSelection(int before) {
    // Only an index that still exists is restored, and only when the input left the list with no
    // selection.
    if (before >= 0 && before < count() && GetCurSel() < 0) SetCurSel(before);
}

void CListBoxEx::mousePressEvent(QMouseEvent* event) {
    const int before = GetCurSel();
    QListWidget::mousePressEvent(event);
    KeepSelection(before);
    // Only a left press that lands on an item is reported. A press on empty space leaves the
    // selection unchanged, so nothing is posted.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        Notify(kMsgListSelChange, event->globalPosition().toPoint());
}

void CListBoxEx::mouseDoubleClickEvent(QMouseEvent* event) {
    // Stored before the base handler runs, because that handler emits doubleClicked and the
    // constructor's lambda reads this position.
    doubleClickAt_ = event->globalPosition().toPoint();
    QListWidget::mouseDoubleClickEvent(event);
}

void CListBoxEx::mouseMoveEvent(QMouseEvent* event) {
    const int before = GetCurSel();
    QListWidget::mouseMoveEvent(event);
    KeepSelection(before);
    // Dragging with the left button moves the selection from row to row. Each change is reported.
    if ((event->buttons() & Qt::LeftButton) && GetCurSel() != before)
        Notify(kMsgListSelChange, event->globalPosition().toPoint());
}

void CListBoxEx::mouseReleaseEvent(QMouseEvent* event) {
    const int before = GetCurSel();
    QListWidget::mouseReleaseEvent(event);
    KeepSelection(before);
}

void CListBoxEx::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (!KeyboardFocus::Shown(this)) return;
    // Drawn after the items, on the viewport, so the ring lies over them.
    QPainter p(viewport());
    DrawFocusRing(p, viewport()->rect());
}

void CListBoxEx::focusInEvent(QFocusEvent* event) {
    // KeyboardFocus records where the focus came from before the base handler runs.
    KeyboardFocus::FocusIn(this, event);
    QListWidget::focusInEvent(event);
}

void CListBoxEx::focusOutEvent(QFocusEvent* event) {
    KeyboardFocus::FocusOut(this);
    QListWidget::focusOutEvent(event);
}

void CListBoxEx::keyPressEvent(QKeyEvent* event) {
    const int before = GetCurSel();
    QListWidget::keyPressEvent(event);
    KeepSelection(before);
    // A key has no position of its own: the item is the one nearest the mouse pointer.
    if (GetCurSel() != before) Notify(kMsgListSelChange, platform::PointerPosition());
}

}  // namespace velmar
