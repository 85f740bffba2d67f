/*
 * Draws a one-line status bar with two parts, each a coloured dot followed by text: the device
 * state on the left and the settings state on the right. The setters store a state and its text,
 * return early when nothing changed, and otherwise go through Changed, which rebuilds the
 * accessible name and schedules a repaint. DevicePart works out the left part's rectangle from how
 * wide the settings text is. Painting, mouse presses and cursor changes all use that rectangle, so
 * the clickable area is the area that is drawn. A left press on the device part calls the help
 * callback only while the state is Denied and a callback is set; every other press is left to the
 * parent.
 */
#include "gui/windows/status_line.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "gui/controls/skin_image.h"
#include "gui/controls/skin_palette.h"
#include "gui/controls/skin_text.h"

namespace velmar {

namespace {
constexpr int kDot = 8;       // the diameter of a state's dot
constexpr int kDotGap = 8;    // between a dot and its text
constexpr int kPartGap = 16;  // between the two parts

// Absent has no case of its own: it falls out of the switch to the disabled text colour.
QColor DeviceColour(StatusLine::Device state) {
    switch (state) {
        case StatusLine::Device::Connected:
            return skin::kGood;
        case StatusLine::Device::Denied:
            return skin::kWarm;
        case StatusLine::Device::Absent:
            break;
    }
    return skin::kTextDisabled;
}

// Unchanged falls out of the switch and takes the disabled text colour, as Absent does in
// DeviceColour.
QColor SettingsColour(StatusLine::Settings state) {
    switch (state) {
        case StatusLine::Settings::Unapplied:
            return skin::kWarm;
        case StatusLine::Settings::Applied:
            return skin::kGood;
        case StatusLine::Settings::Failed:
            return skin::kDanger;
        case StatusLine::Settings::Unchanged:
            break;
    }
    return skin::kTextDisabled;
}

// x is the dot's left edge, and the dot is centred vertically on centreY. save and restore keep
// the antialiasing and brush from carrying over into the text drawn after it.
void DrawDot(QPainter& p, int x, int centreY, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(x, centreY - kDot / 2.0, kDot, kDot));
    p.restore();
}
}  // namespace

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    setFont(SkinFont(15, 400));
    setMouseTracking(true);
}

// Returns before any repaint when state, text and help are all unchanged. The help text becomes
// the widget's tooltip.
void StatusLine::SetDevice(Device state, const QString& text, const QString& help) {
    if (state == device_ && text == deviceText_ && help == help_text_) return;
    device_ = state;
    deviceText_ = text;
    help_text_ = help;
    setToolTip(help);
    Changed();
}

void StatusLine::SetSettings(Settings state, const QString& text) {
    if (state == settings_ && text == settingsText_) return;
    settings_ = state;
    settingsText_ = text;
    Changed();
}

// Device text, then the settings text when there is one, joined by ". ": for example "Connected.
// Applied".
void StatusLine::Changed() {
    QStringList parts{deviceText_};
    if (!settingsText_.isEmpty()) parts << settingsText_;
    setAccessibleName(parts.join(QStringLiteral(". ")));
    update();
}

// Example: width 400 with a settings text 100 px wide gives settingsWidth 8 + 8 + 100 = 116 and
// right = 400 - 116 - 16 = 268, so the device part is (0, 0, 268, height). With no settings text
// the device part spans the whole width.
QRect StatusLine::DevicePart() const {
    // The settings part takes what its text needs at the right; the device part the rest.
    const QFontMetrics fm(font());
    const int settingsWidth =
        settingsText_.isEmpty() ? 0 : kDot + kDotGap + fm.horizontalAdvance(settingsText_);
    const int right = settingsWidth ? width() - settingsWidth - kPartGap : width();
    return QRect(0, 0, std::max(0, right), height());
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    const int centreY = height() / 2;

    const QRect device = DevicePart();
    DrawDot(p, device.left(), centreY, DeviceColour(device_));
    const QRect deviceText(device.left() + kDot + kDotGap, 0,
                           std::max(0, device.width() - kDot - kDotGap), height());
    QFont font = p.font();
    // The underline appears under the same condition that makes mousePressEvent call help_, so the
    // text looks like a link only when it acts as one.
    font.setUnderline(device_ == Device::Denied && static_cast<bool>(help_));
    p.setFont(font);
    p.setPen(device_ == Device::Absent ? skin::kTextDim : skin::kText);
    DrawSingleLine(p, deviceText, deviceText_);

    if (settingsText_.isEmpty()) return;
    p.setFont(this->font());
    // The settings text is cut to the room right of the device part, after its dot and gap. With
    // width 400 the device part's right() is 267, so the room is 400 - 267 - 16 = 117; a 100 px
    // text is not cut, starts at x = 300, and its dot is drawn at 284.
    const int textWidth = std::min(fm.horizontalAdvance(settingsText_),
                                   std::max(0, width() - device.right() - kDot - kDotGap));
    const int textLeft = width() - textWidth;
    DrawDot(p, textLeft - kDotGap - kDot, centreY, SettingsColour(settings_));
    p.setPen(settings_ == Settings::Failed ? skin::kDanger : skin::kTextDim);
    DrawSingleLine(p, QRect(textLeft, 0, textWidth, height()), settingsText_);
}

// The test matches the underline condition in paintEvent. Ignoring the event lets Qt pass it on to
// the parent widget.
void StatusLine::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && device_ == Device::Denied && help_ &&
        DevicePart().contains(event->position().toPoint())) {
        help_();
        return;
    }
    // Elsewhere the press belongs to the window below (it drags the window).
    event->ignore();
}

// Events arrive without a pressed button only because the constructor turns on mouse tracking. The
// event is still ignored, so the parent sees the move as well.
void StatusLine::mouseMoveEvent(QMouseEvent* event) {
    const bool link =
        device_ == Device::Denied && help_ && DevicePart().contains(event->position().toPoint());
    setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    event->ignore();
}

}  // namespace velmar
