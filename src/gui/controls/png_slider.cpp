/*
 * Turns clicks, drags and key presses on skinned horizontal sliders into snapped stops and posted
 * value reports. The two free functions do the stop-to-pixel and pixel-to-stop arithmetic, and
 * each thumb uses them with its own tables and its parent bar's width. A thumb moves itself
 * through SetValue and posts its report to the bar. The bar handles clicks outside the thumbs and
 * forwards reports to its own parent. In the two-thumb bar, a thumb that moves by drag or key
 * posts its stop to the bar first, and the bar then moves the other thumb unless the thumbs are
 * separate.
 */
#include "gui/controls/png_slider.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "gui/controls/focus_ring.h"
#include "gui/controls/skin_image.h"
#include "platform/message_box.h"

namespace velmar {

// A stop index outside the position table, including a negative one, falls back to the arithmetic.
int SliderStopX(int stop, int barWidth, int minimum, int maximum, std::span<const int> positions) {
    const int index = stop - minimum;
    if (index >= 0 && static_cast<size_t>(index) < positions.size()) return positions[index];
    // An empty or reversed range puts every stop at 0 and avoids dividing by zero.
    if (maximum <= minimum) return 0;
    // The division is done first, so the step is truncated. With barWidth 105 and range 0 ... 10
    // the step is 10, so stop 3 sits at 30 and stop 10 at 100, not 105.
    return barWidth / (maximum - minimum) * index;
}

int SliderNearestStop(int x, int barWidth, int minimum, int maximum,
                      std::span<const int> positions) {
    int stop = minimum;
    if (!positions.empty()) {
        size_t best = 0;
        for (size_t i = 1; i < positions.size(); ++i)
            if (std::abs(x - positions[i]) <= std::abs(x - positions[best])) best = i;
        stop = minimum + static_cast<int>(best);
    } else if (maximum > minimum && barWidth > 0) {
        const int steps = maximum - minimum;
        const int step = barWidth / steps;
        // k scales x by the full bar width, but the step is the truncated one. With barWidth 105,
        // steps 10 and x 104, k is 9 and step is 10; |104 - 100| = 4 is less than |104 - 90| = 14,
        // so the result is stop 10.
        const int k = steps * x / barWidth;
        stop = minimum + k;
        if (std::abs(x - step * (k + 1)) < std::abs(x - step * k)) ++stop;
    }
    // Clamping pulls x outside the bar (a negative k) back into range. The std::max keeps the
    // upper bound at or above minimum when the range is reversed.
    return std::clamp(stop, minimum, std::max(minimum, maximum));
}

// ---- SliderThumb ----

SliderThumb::SliderThumb() {
    // A tab stop that a click never focuses: for the mouse nothing changes.
    setFocusPolicy(Qt::TabFocus);
    // Stays hidden until CreateThumb parents and shows it.
    hide();
}

void SliderThumb::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void SliderThumb::SetValueTable(std::span<const int> values) {
    // The count is capped so the copy never writes past the fixed array.
    valueCount_ = static_cast<int>(std::min<size_t>(values.size(), kSliderTableSize));
    std::copy_n(values.begin(), valueCount_, values_);
}

void SliderThumb::SetPositionTable(std::span<const int> positions) {
    positionCount_ = static_cast<int>(std::min<size_t>(positions.size(), kSliderTableSize));
    std::copy_n(positions.begin(), positionCount_, positions_);
}

int SliderThumb::ValueOfStop(int stop) const {
    // Without a value table, a stop and its value are the same number.
    if (valueCount_ == 0) return stop;
    const int index = stop - minimum_;
    return index >= 0 && index < valueCount_ ? values_[index] : 0;
}

int SliderThumb::BarWidth() const {
    return parentWidget() ? parentWidget()->width() : 0;
}

int SliderThumb::StopX(int stop) const {
    return SliderStopX(stop, BarWidth(), minimum_, maximum_, PositionTable());
}

int SliderThumb::NearestStop(int x, int minimum, int maximum) const {
    return SliderNearestStop(x, BarWidth(), minimum, maximum, PositionTable());
}

// With a value table this is a reverse lookup, and the first matching entry wins. With values {5,
// 10, 20} and minimum 0, SetValue(10) gives stop 1. A report is posted whenever notify is set,
// even if the stop did not change.
void SliderThumb::SetValue(int value, bool notify) {
    int stop = value;
    if (valueCount_ > 0) {
        const int* const end = values_ + valueCount_;
        const int* found = std::find(static_cast<const int*>(values_), end, value);
        if (found == end) return;
        stop = minimum_ + static_cast<int>(found - values_);
    }
    if (stop < minimum_ || stop > maximum_) stop = minimum_;
    const bool moved = stop != currentStop_;
    currentStop_ = stop;
    // Centres the thumb on the stop's x and keeps the top that CreateThumb gave it.
    move(StopX(stop) - width() / 2, y());
    update();
    if (moved) {
        // Screen readers see the thumb as the slider.
        QAccessibleValueChangeEvent event(this, CurrentValue());
        QAccessible::updateAccessibility(&event);
    }
    if (notify) Report();
}

void SliderThumb::CreateThumb(QWidget* bar, const QImage& image, int top) {
    image_ = image.width() > 0 ? image : QImage();
    setParent(bar);
    setGeometry(0, top, image_.width(), image_.height());
    show();
}

// The stop goes through its value and back. With duplicate values, the thumb lands on the first
// stop that holds that value.
void SliderThumb::Released(int stop) {
    SetValue(ValueOfStop(stop), true);
}

void SliderThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (backdrop_ && !backdrop_->isNull() && parentWidget()) {
        // The thumb's rectangle in the coordinates of the window behind the bar.
        const QRect under = geometry().translated(parentWidget()->pos());
        DrawSkinImage(p, QPoint(0, 0), *backdrop_, under);
    }
    if (!image_.isNull()) DrawSkinImage(p, QPoint(0, 0), image_);
    if (KeyboardFocus::Shown(this)) DrawFocusRing(p, rect());
}

int SliderThumb::KeyStop(int key) const {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            return std::max(minimum_, currentStop_ - 1);
        case Qt::Key_Right:
        case Qt::Key_Up:
            return std::min(maximum_, currentStop_ + 1);
        case Qt::Key_Home:
            return minimum_;
        case Qt::Key_End:
            return maximum_;
        default:
            return -1;
    }
}

void SliderThumb::keyPressEvent(QKeyEvent* event) {
    // Only a thumb the keyboard reached takes keys. A key moves it as a drag let go over that
    // stop does, with the same reports.
    const int stop = KeyboardFocus::Shown(this) && !dragging_ ? KeyStop(event->key()) : -1;
    // Unhandled keys, or a reversed range, go to QWidget, so the key is not consumed here.
    if (stop < 0 || maximum_ < minimum_) {
        QWidget::keyPressEvent(event);
        return;
    }
    Released(stop);
}

void SliderThumb::focusInEvent(QFocusEvent* event) {
    KeyboardFocus::FocusIn(this, event);
    QWidget::focusInEvent(event);
}

void SliderThumb::focusOutEvent(QFocusEvent* event) {
    KeyboardFocus::FocusOut(this);
    QWidget::focusOutEvent(event);
}

void SliderThumb::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    // Kept in thumb coordinates. The thumb moves under the cursor, so each move's offset from this
    // point is the step still to go.
    pressPoint_ = event->position().toPoint();
}

void SliderThumb::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const int dx = event->position().toPoint().x() - pressPoint_.x();
    // Keeps the thumb's left edge inside the bar. The std::max gives 0 when the thumb is wider
    // than the bar.
    const int left = std::clamp(x() + dx, 0, std::max(0, BarWidth() - width()));
    move(left, y());
}

void SliderThumb::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    // The stop comes from where the button is let go in bar pixels, not from the thumb's position
    // after the drag.
    const QPoint inBar = mapToParent(event->position().toPoint());
    Released(NearestStop(inBar.x(), minimum_, maximum_));
}

// ---- the thumbs ----

void CPngHSlider::Create(int identifier, const QImage& image, QWidget* bar) {
    SetIdentifier(identifier);
    CreateThumb(bar, image, 0);
}

void CPngHSlider::Report() {
    PostMessage(parentWidget(), kMsgSliderMoved, static_cast<uintptr_t>(CurrentValue()),
                Identifier());
}

void CPngHSliderEx::Create(int identifier, const QImage& image, QWidget* bar, int top) {
    SetIdentifier(identifier);
    CreateThumb(bar, image, top);
}

void CPngHSliderEx::Report() {
    PostMessage(parentWidget(), kMsgSliderExMoved, static_cast<uintptr_t>(CurrentValue()),
                number_ * 65536 + (Identifier() & 0xFFFF));
}

void CPngHSliderEx::Released(int stop) {
    // The bar lets the other thumb follow to the same stop.
    PostMessage(parentWidget(), kMsgSliderExDragged, static_cast<uintptr_t>(stop), number_);
    SliderThumb::Released(stop);
}

// ---- SliderBarBase ----

SliderBarBase::SliderBarBase() {
    hide();
}

void SliderBarBase::CreateBar(QWidget* parent, const QRect& rect) {
    setParent(parent);
    setGeometry(rect);
    created_ = true;
    show();
}

void SliderBarBase::SetBarImage(const QImage* image, const QRect& source) {
    barImage_ =
        image && !image->isNull() && !source.isEmpty() ? CutSkinImage(image, source) : QImage();
    update();
}

void SliderBarBase::PostToParent(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    PostMessage(parentWidget(), msg, wParam, lParam);
}

bool SliderBarBase::event(QEvent* event) {
    // Messages posted to the bar are handed to DispatchMessageEvent first; only events it does not
    // take reach QWidget.
    if (DispatchMessageEvent(*this, event)) return true;
    return QWidget::event(event);
}

void SliderBarBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The bar's geometry is in its parent's coordinates, so it selects the part of the backdrop
    // lying under the bar.
    if (backdrop_ && !backdrop_->isNull()) DrawSkinImage(p, QPoint(0, 0), *backdrop_, geometry());
    if (!barImage_.isNull()) DrawSkinImage(p, barOffset_, barImage_);
}

void SliderBarBase::mousePressEvent(QMouseEvent* event) {
    // Taken here, so a press on the bar never drags the window behind it.
    if (event->button() != Qt::LeftButton) QWidget::mousePressEvent(event);
}

void SliderBarBase::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    Clicked(event->position().toPoint());
}

// ---- CPngHSliderBar ----

CPngHSliderBar::CPngHSliderBar() = default;

bool CPngHSliderBar::Create(QWidget* parent, const QRect& rect, const QImage* thumbImage) {
    // Checked before CreateBar, so a failure leaves no visible widget.
    if (!thumbImage || thumbImage->width() == 0) return false;
    CreateBar(parent, rect);
    thumb_.Create(Identifier(), *thumbImage, this);
    return true;
}

void CPngHSliderBar::SetBackdrop(const QImage* backdrop) {
    SetBarBackdrop(backdrop);
    thumb_.SetBackdrop(backdrop);
    thumb_.update();
}

void CPngHSliderBar::SetBarImage(const QImage* image, const QRect& source) {
    SliderBarBase::SetBarImage(image, source);
    // This replaces the window backdrop that SetBackdrop gave the thumb, so the call that comes
    // later decides what the thumb draws behind itself.
    thumb_.SetBackdrop(BarImage().isNull() ? nullptr : &BarImage());
}

void CPngHSliderBar::SetIdentifier(int identifier) {
    SliderBarBase::SetIdentifier(identifier);
    thumb_.SetIdentifier(identifier);
}

intptr_t CPngHSliderBar::onMessage(uint32_t msg, uintptr_t wParam, intptr_t) {
    // The forwarded report carries the bar's identifier; the thumb's lParam is ignored.
    if (msg == kMsgSliderMoved) PostToParent(kMsgSliderMoved, wParam, Identifier());
    return 0;
}

void CPngHSliderBar::Clicked(const QPoint& pos) {
    const int stop = thumb_.NearestStop(pos.x(), Minimum(), Maximum());
    const int value = thumb_.ValueOfStop(stop);
    thumb_.SetValue(value, ReportOnSet());
    // Exactly one report per click: the thumb posts it (and onMessage forwards it) when
    // report-on-set is on, otherwise the bar posts it here.
    if (!ReportOnSet()) PostToParent(kMsgSliderMoved, static_cast<uintptr_t>(value), Identifier());
}

// ---- CPngHSliderBarEx ----

CPngHSliderBarEx::CPngHSliderBarEx() = default;

bool CPngHSliderBarEx::Create(QWidget* parent, const QRect& rect, const QImage* thumb1Image,
                              const QImage* thumb2Image) {
    if (!thumb1Image || thumb1Image->width() == 0 || !thumb2Image || thumb2Image->width() == 0) {
        platform::ShowMessageBox(u"Create slider failed", u"Warrning");
        return false;
    }
    CreateBar(parent, rect);
    thumb1_.Create(Identifier(), *thumb1Image, this, 0);
    // Bottom-aligns thumb 2: its top is the bar height minus its image height.
    thumb2_.Create(Identifier(), *thumb2Image, this, rect.height() - thumb2Image->height());
    return true;
}

void CPngHSliderBarEx::SetBackdrop(const QImage* backdrop) {
    SetBarBackdrop(backdrop);
    for (CPngHSliderEx* thumb : {&thumb1_, &thumb2_}) {
        thumb->SetBackdrop(backdrop);
        thumb->update();
    }
}

void CPngHSliderBarEx::SetIdentifier(int identifier) {
    SliderBarBase::SetIdentifier(identifier);
    thumb1_.SetIdentifier(identifier);
    thumb2_.SetIdentifier(identifier);
}

void CPngHSliderBarEx::SetSeparate(bool separate) {
    // Only turning separation off changes a thumb; turning it on just sets the flag.
    if (!separate) thumb2_.SetValue(thumb1_.CurrentValue(), ReportOnSet());
    separate_ = separate;
}

intptr_t CPngHSliderBarEx::onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == kMsgSliderExMoved) {
        PostToParent(msg, wParam, lParam);
        return 0;
    }
    if (msg == kMsgSliderExDragged) {
        if (separate_) return 1;
        // A thumb number of 1 moves thumb 2, and any other number moves thumb 1. The follower
        // moves through SetValue, which does not call Released, so it posts no 2053 back and the
        // two thumbs do not bounce messages.
        CPngHSliderEx& other = lParam == 1 ? thumb2_ : thumb1_;
        // The stop is mapped through the follower's own value table, so the two thumbs can report
        // different values for the same stop.
        other.SetValue(other.ValueOfStop(static_cast<int>(wParam)), true);
        return 1;
    }
    return 0;
}

void CPngHSliderBarEx::MoveToStop(CPngHSliderEx& thumb, int stop) {
    const int value = thumb.ValueOfStop(stop);
    thumb.SetValue(value, ReportOnSet());
    if (!ReportOnSet())
        PostToParent(kMsgSliderExMoved, static_cast<uintptr_t>(value),
                     thumb.Number() * 65536 + (Identifier() & 0xFFFF));
}

void CPngHSliderBarEx::Clicked(const QPoint& pos) {
    if (separate_) {
        // Rows down to height / 2 pick thumb 1. With height 20, a click at y 10 moves thumb 1.
        CPngHSliderEx& thumb = pos.y() <= height() / 2 ? thumb1_ : thumb2_;
        MoveToStop(thumb, thumb.NearestStop(pos.x(), Minimum(), Maximum()));
        return;
    }
    // When joined, the stop is found with thumb 1's position table and applied to both thumbs,
    // each through its own value table.
    const int stop = thumb1_.NearestStop(pos.x(), Minimum(), Maximum());
    MoveToStop(thumb1_, stop);
    MoveToStop(thumb2_, stop);
}

}  // namespace velmar
