#include "gui/controls/png_btn.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "config/options.h"
#include "gui/controls/focus_ring.h"
#include "gui/controls/skin_palette.h"
#include "gui/controls/skin_text.h"
#include "gui/platform/message_event.h"

namespace velmar {

namespace {
// Room kept free on each side of a centred caption.
constexpr int kCaptionPadding = 3;

// The part of the source at rect, drawn from the source's image at twice the size on a denser
// screen.
QImage CutOut(const QImage* source, const QRect& rect) {
    return CutSkinImage(source, rect);
}
}  // namespace

CPngBtn::CPngBtn(QWidget* parent) : QAbstractButton(parent), font_(SkinFont(15, 600)) {
    // A tab stop that a click never focuses: for the mouse nothing changes.
    setFocusPolicy(Qt::TabFocus);
    KeyboardFocus::SetActivatedByKeys(this);
    setAttribute(Qt::WA_Hover, false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (auto* owner = dynamic_cast<MessageTarget*>(parentWidget())) owner->onCommand(this);
    });
}

CPngBtn::~CPngBtn() = default;

void CPngBtn::SetImages(int x, int y, int width, int height, const QImage* normal,
                        const QImage* hover, const QImage* down) {
    const QRect rect(x, y, width, height);
    // States cut from the same picture (tabs cut all three from the window's background, many
    // buttons show one file for two states) share one cut-out; so does the disabled state,
    // always a second copy of the normal one. The images are never changed in place.
    auto same = [](const QImage* a, const QImage* b) {
        return a && b && !a->isNull() && a->cacheKey() == b->cacheKey();
    };
    normal_ = CutOut(normal, rect);
    hoverImage_ = same(hover, normal) ? normal_ : CutOut(hover, rect);
    down_ = same(down, normal) ? normal_ : same(down, hover) ? hoverImage_ : CutOut(down, rect);
    disabled_ = normal_;
    update();
}

void CPngBtn::SetText(const QString& text, int offset) {
    text_ = text;
    textOffset_ = offset;
    update();
}

void CPngBtn::SetCheck(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    update();
    // The check is the button's own, not Qt's: screen readers are told of the change here.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void CPngBtn::SetToolTip(const QString& text) {
    setToolTip(text);
    toolTipActive_ = true;
}

void CPngBtn::SetTextColours(COLORREF normal, COLORREF hover, COLORREF down) {
    colourNormal_ = normal;
    colourHover_ = hover;
    colourDown_ = down;
    update();
}

const QImage& CPngBtn::Image(Face face) const {
    static const QImage none;
    switch (face) {
        case Face::Normal:
            return normal_;
        case Face::Hover:
            return hoverImage_;
        case Face::Down:
            return down_;
        case Face::Disabled:
            return disabled_;
        case Face::None:
            break;
    }
    return none;
}

CPngBtn::Drawing CPngBtn::ChooseDrawing(bool down, bool hover, bool disabled) const {
    if (!checkStyle_) {
        if (checked_) return {Face::Down, colourDown_, false};
        if (down) return {Face::Down, colourDown_, pressedShift_};
    } else {
        if (checked_ && disabled) return {Face::Disabled, colourNormal_, false};
        if (checked_) return {Face::Down, colourDown_, pressedShift_};
    }
    if (hover) return {Face::Hover, colourHover_, false};
    if (disabled) return {Face::Disabled, colourNormal_, false};
    return {Face::Normal, colourNormal_, false};
}

QSize CPngBtn::sizeHint() const {
    return normal_.isNull() ? QSize(16, 16) : normal_.size();
}

void CPngBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const FocusRingAtEnd ring(p, this);
    if (background_ && !background_->isNull() && parentWidget()) {
        const QPoint origin = mapTo(parentWidget(), QPoint(0, 0));
        DrawSkinImage(p, QPoint(0, 0), *background_, QRect(origin, size()));
    }
    const bool down = isDown();
    const Drawing d = ChooseDrawing(down, hover_, !isEnabled());
    const QImage& image = Image(d.face);
    if (!image.isNull()) DrawSkinImage(p, d.shifted ? QPoint(-1, 1) : QPoint(0, 0), image);

    if (marked_) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(skin::kWarm);
        p.drawEllipse(QRectF(width() - 12.5, 5.5, 7, 7));
        p.restore();
    }
    if (text_.isEmpty()) return;
    QRect textRect = rect();
    textRect.setLeft(textRect.left() + textOffset_);
    if (down && pressedShift_) textRect.translate(-1, 1);
    p.setFont(font_);
    p.setPen(ColorFromRef(d.textColour));
    // A centred caption keeps clear of the image's rounded edges; it takes two lines where one
    // is too narrow, and one that is still cut shows whole in the tooltip.
    if (textOffset_ <= 0) textRect.adjust(kCaptionPadding, 0, -kCaptionPadding, 0);
    textRect.setRight(textRect.right() - captionEndRoom_);
    const QString& shown =
        !shortText_.isEmpty() && FitText(font_, text_, textRect.width(), textRect.height(),
                                         captionLines_, captionLines_)
                                     .cut
            ? shortText_
            : text_;
    const bool cut =
        DrawFittedText(p, textRect, shown, textOffset_ <= 0 ? Qt::AlignHCenter : Qt::AlignLeft,
                       captionLines_, captionLines_);
    if ((cut || &shown != &text_) && toolTip() != text_) SetToolTip(text_);
}

void CPngBtn::SetMarked(bool marked) {
    if (marked == marked_) return;
    marked_ = marked;
    update();
}

void CPngBtn::enterEvent(QEnterEvent* event) {
    if (!hover_) {
        hover_ = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CPngBtn::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CPngBtn::keyPressEvent(QKeyEvent* event) {
    // Only a button the keyboard reached takes keys; for any other they go on to its window as
    // if it had no focus.
    if (!KeyboardFocus::Shown(this)) {
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses like Space: down on the press, the click on the release, so the release
        // never reaches whatever the click opens or starts.
        if (!event->isAutoRepeat() && isEnabled()) {
            enterDown_ = true;
            setDown(true);
        }
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CPngBtn::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!enterDown_ || event->isAutoRepeat()) {
            event->ignore();
            return;
        }
        enterDown_ = false;
        setDown(false);
        click();
        return;
    }
    if (!isDown() && !KeyboardFocus::Shown(this)) {
        event->ignore();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void CPngBtn::focusInEvent(QFocusEvent* event) {
    KeyboardFocus::FocusIn(this, event);
    QAbstractButton::focusInEvent(event);
}

void CPngBtn::focusOutEvent(QFocusEvent* event) {
    KeyboardFocus::FocusOut(this);
    if (enterDown_) {
        enterDown_ = false;
        setDown(false);
    }
    QAbstractButton::focusOutEvent(event);
}

bool CPngBtn::event(QEvent* event) {
    // Until an owner gives it a text, the button's tooltip stays inactive.
    if (event->type() == QEvent::ToolTip && !toolTipActive_) return true;
    return QAbstractButton::event(event);
}

bool CreateSkinButton(CPngBtn& button, QWidget* owner, const QImage* background,
                      const QString& normalFile, const QString& hoverFile, const QString& downFile,
                      bool checkStyle, bool pressedShift, bool withToolTip, const QString* text,
                      const QRect* sourceRect, const QRect& position) {
    const QImage normal = LoadSkinImage(normalFile);
    const QImage hover = LoadSkinImage(hoverFile);
    const QImage down = LoadSkinImage(downFile);
    if (normal.isNull() || hover.isNull() || down.isNull()) return false;

    const QRect rect = sourceRect ? *sourceRect : normal.rect();
    button.setParent(owner);
    button.SetImages(rect.x(), rect.y(), rect.width(), rect.height(), &normal, &hover, &down);
    button.SetTextColours(AppOptions.Btn_txt_clr_nr, AppOptions.Btn_txt_clr_ov,
                          AppOptions.Btn_txt_clr_dn);
    if (checkStyle) button.SetCheckStyle(true);
    if (text) button.SetText(*text, 0);
    if (withToolTip && text) button.SetToolTip(*text);
    button.SetPressedShift(pressedShift);
    button.setGeometry(position.left(), position.top(), rect.width(), rect.height());
    if (background && !background->isNull()) button.SetBackground(background);
    button.show();
    button.update();
    return true;
}

void CreateCutButton(CPngBtn& button, QWidget* owner, const QImage* normal, const QImage* hover,
                     const QImage* down, bool withToolTip, const QString* text, int left, int top,
                     int right, int bottom) {
    button.setParent(owner);
    button.setGeometry(left, top, right - left, bottom - top);
    button.SetImages(left, top, right - left, bottom - top, normal, hover, down);
    button.SetTextColours(AppOptions.Btn_txt_clr_nr, AppOptions.Btn_txt_clr_ov,
                          AppOptions.Btn_txt_clr_dn);
    button.SetCheckStyle(true);
    if (text) button.SetText(*text, 0);
    if (withToolTip && text) button.SetToolTip(*text);
    button.SetPressedShift(false);
    button.show();
}

}  // namespace velmar
