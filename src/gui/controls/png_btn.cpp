#include "gui/controls/png_btn.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>

#include "config/options.h"
#include "gui/controls/skin_palette.h"
#include "gui/platform/message_event.h"

namespace velmar {

namespace {
// The part of the source at rect. A part within the source shares the source's pixels (it keeps
// the source alive, and a change to either would copy first); a part that reaches outside it is a
// copy whose outside is transparent; one wholly outside is no image.
QImage CutOut(const QImage* source, const QRect& rect) {
    if (!source || source->isNull() || !source->rect().intersects(rect)) return {};
    if (rect == source->rect()) return *source;
    if (!source->rect().contains(rect) || source->depth() % 8 != 0) {
        QImage part(rect.size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        QPainter(&part).drawImage(QPoint(0, 0), *source, rect);
        return part;
    }
    auto* kept = new QImage(*source);
    const uchar* first = kept->constBits() + qsizetype(rect.y()) * kept->bytesPerLine() +
                         qsizetype(rect.x()) * (kept->depth() / 8);
    return QImage(
        first, rect.width(), rect.height(), kept->bytesPerLine(), kept->format(),
        [](void* image) { delete static_cast<QImage*>(image); }, kept);
}
}  // namespace

CPngBtn::CPngBtn(QWidget* parent) : QAbstractButton(parent), font_(SkinFont(15, 600)) {
    setFocusPolicy(Qt::NoFocus);  // never a tab stop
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
    if (background_ && !background_->isNull() && parentWidget()) {
        const QPoint origin = mapTo(parentWidget(), QPoint(0, 0));
        p.drawImage(QPoint(0, 0), *background_, QRect(origin, size()));
    }
    const bool down = isDown();
    const Drawing d = ChooseDrawing(down, hover_, !isEnabled());
    const QImage& image = Image(d.face);
    if (!image.isNull()) p.drawImage(d.shifted ? QPoint(-1, 1) : QPoint(0, 0), image);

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
    const QString shown =
        QFontMetrics(font_).elidedText(text_, Qt::ElideRight, std::max(0, textRect.width()));
    const Qt::Alignment align =
        Qt::AlignVCenter | (textOffset_ <= 0 ? Qt::AlignHCenter : Qt::AlignLeft);
    p.drawText(textRect, static_cast<int>(align) | Qt::TextSingleLine | Qt::TextDontClip, shown);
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
