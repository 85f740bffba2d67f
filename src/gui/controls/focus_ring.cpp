/*
 * Keeps one process-wide flag recording whether focus arrived from the keyboard, so controls draw
 * a focus ring only then. FocusIn sets or clears the flag according to the focus reason and, on
 * the first keyboard focus, installs an application-wide mouse filter; any later press ends
 * keyboard mode and repaints the focused widget to remove its ring. Controls ask Shown while
 * painting, and FocusRingAtEnd draws the ring after the rest of a paint. ReadingOrder separately
 * collects a container's tab stops by column panel, then row, then left to right, and
 * ApplyReadingTabOrder chains them with setTabOrder.
 */
#include "gui/controls/focus_ring.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "gui/controls/skin_palette.h"

namespace velmar {

namespace {

// Dynamic property that FocusedControlTakesActivation requires on the focused control.
constexpr char kActivatedByKeys[] = "velmarActivatedByKeys";
constexpr char kTabColumns[] = "velmarTabColumns";

// True from a Tab, Backtab or shortcut focus until a mouse focus, a mouse press or End.
bool g_keyboard = false;

void Repaint(QWidget* control) {
    if (!control) return;
    control->update();
    // A scroll area paints in its viewport, so the viewport is repainted as well.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) area->viewport()->update();
}

// Any mouse press, wherever it lands, ends keyboard focus.
class MouseWatch : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::TouchBegin:
                if (g_keyboard) KeyboardFocus::End();
                break;
            default:
                break;
        }
        // Never consumes the event; the press still reaches its target.
        return false;
    }
};

void WatchMouse() {
    static QPointer<QObject> watch;
    // A QPointer, so the filter is installed only once; if the application object and its filter
    // are destroyed, the pointer becomes null and a new application gets a new filter.
    if (watch || !QCoreApplication::instance()) return;
    watch = new MouseWatch;
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
}

struct Unit {
    QRect rect;
    std::vector<QWidget*> stops;
};

bool IsTabStop(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) != 0;
}

// Row by row, left to right: a unit whose vertical centre lies within the first unit of a row
// belongs to that row.
void SortReading(std::vector<Unit>& units) {
    std::stable_sort(units.begin(), units.end(),
                     [](const Unit& a, const Unit& b) { return a.rect.top() < b.rect.top(); });
    std::vector<Unit> out;
    out.reserve(units.size());
    size_t i = 0;
    while (i < units.size()) {
        // The first unit of a row sets the band. Example: a band from top 10 to bottom 30 takes a
        // unit at top 14, height 20 (centre 24), but not one at top 28, height 20 (centre 38),
        // which starts the next row.
        const QRect band = units[i].rect;
        size_t end = i + 1;
        while (end < units.size() && units[end].rect.center().y() >= band.top() &&
               units[end].rect.center().y() <= band.bottom())
            ++end;
        std::stable_sort(
            units.begin() + static_cast<std::ptrdiff_t>(i),
            units.begin() + static_cast<std::ptrdiff_t>(end),
            [](const Unit& a, const Unit& b) { return a.rect.left() < b.rect.left(); });
        for (size_t k = i; k < end; ++k)
            out.push_back(std::move(units[k]));
        i = end;
    }
    units = std::move(out);
}

}  // namespace

void KeyboardFocus::FocusIn(QWidget* control, const QFocusEvent* event) {
    switch (event->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            // The filter is in place before keyboard mode begins, so the next press can end it.
            WatchMouse();
            g_keyboard = true;
            break;
        case Qt::MouseFocusReason:
            g_keyboard = false;
            break;
        default:  // the window came back, a menu closed: keyboard focus stays as it was
            break;
    }
    Repaint(control);
}

void KeyboardFocus::FocusOut(QWidget* control) {
    Repaint(control);
}

bool KeyboardFocus::Active() {
    return g_keyboard;
}

void KeyboardFocus::End() {
    if (!g_keyboard) return;
    g_keyboard = false;
    // Repaints the focused widget so its ring is erased.
    Repaint(QApplication::focusWidget());
}

bool KeyboardFocus::Shown(const QWidget* control) {
    return g_keyboard && control && control->hasFocus();
}

void KeyboardFocus::SetActivatedByKeys(QWidget* control) {
    control->setProperty(kActivatedByKeys, true);
}

bool KeyboardFocus::FocusedControlTakesActivation(const QWidget* window) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == window && Shown(focus) && focus->isEnabled() &&
           focus->isVisible() && focus->property(kActivatedByKeys).toBool();
}

void DrawFocusRing(QPainter& painter, const QRect& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(skin::kAccent, 1.5);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 1.25 inset keeps the 1.5-wide pen inside the rectangle. The radius is at most 4 or half
    // the shorter side: a 20×10 rectangle gives 17.5×7.5 and a radius of 3.75.
    const QRectF r = QRectF(rect).adjusted(1.25, 1.25, -1.25, -1.25);
    const qreal radius = std::min<qreal>(4.0, std::min(r.width(), r.height()) / 2);
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

FocusRingAtEnd::~FocusRingAtEnd() {
    // Runs as the guard leaves scope, so the ring is drawn over whatever the control painted, and
    // only while the painter is still active.
    if (KeyboardFocus::Shown(control_) && painter_.isActive())
        DrawFocusRing(painter_, control_->rect());
}

void SetTabColumns(QWidget* container, std::span<const int> splits) {
    QVariantList list;
    for (int x : splits)
        list << x;
    container->setProperty(kTabColumns, list);
}

std::vector<QWidget*> ReadingOrder(QWidget* container) {
    std::vector<int> splits;
    for (const QVariant& v : container->property(kTabColumns).toList())
        splits.push_back(v.toInt());
    // Sorted because upper_bound below needs ascending splits.
    std::sort(splits.begin(), splits.end());

    std::vector<std::vector<Unit>> panels(splits.size() + 1);
    for (QObject* object : container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow()) continue;
        Unit unit{child->geometry(), {}};
        if (IsTabStop(child))
            unit.stops.push_back(child);
        else
            unit.stops = ReadingOrder(child);
        if (unit.stops.empty()) continue;
        const int x = unit.rect.center().x();
        const auto panel =
            static_cast<size_t>(std::upper_bound(splits.begin(), splits.end(), x) - splits.begin());
        panels[panel].push_back(std::move(unit));
    }
    std::vector<QWidget*> order;
    for (auto& units : panels) {
        SortReading(units);
        for (const Unit& unit : units)
            order.insert(order.end(), unit.stops.begin(), unit.stops.end());
    }
    return order;
}

std::vector<QWidget*> ApplyReadingTabOrder(QWidget* container) {
    std::vector<QWidget*> order = ReadingOrder(container);
    // Links each stop to the next, so Tab follows the returned order; an order with fewer than two
    // stops sets nothing.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    return order;
}

}  // namespace velmar
