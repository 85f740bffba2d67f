#include "gui/windows/progress_dialog.h"

#include <QFontMetrics>
#include <QPainter>

#include "config/options.h"
#include "device/apply.h"
#include "gui/controls/focus_ring.h"
#include "gui/controls/skin_image.h"
#include "gui/controls/skin_text.h"
#include "gui/dialogs/menu_library.h"
#include "gui/platform/gui_message_box.h"
#include "gui/platform/message_event.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "text/text_table.h"

namespace velmar {

CProgressDlg::CProgressDlg(QWidget* parent) : SkinDialog(parent), font_(SkinFont(14, 300)) {}

void CProgressDlg::SetImages(const QString& backgroundPath, const QString& fillPath) {
    backgroundPath_ = backgroundPath;
    fillPath_ = fillPath;
}

void CProgressDlg::SetText(const QString& text, const EdgeRect& rect) {
    text_ = text;
    setAccessibleDescription(text);  // what screen readers read of the painted line
    textRect_ = rect;
}

int CProgressDlg::FillWidth() const {
    // Integer arithmetic: the division truncates toward zero. An empty range draws no fill.
    if (rangeMax == rangeMin) return barRect.left;
    return (position - rangeMin) * (barRect.right - barRect.left) / (rangeMax - rangeMin) +
           barRect.left;
}

void CProgressDlg::OnInitDialog() {
    // Through the skin cache, as every window's images: drawn from their twice-size pictures on
    // denser screens, and shared while a preload or another window holds them.
    background_ = LoadSkinImageAt(backgroundPath_);
    fill_ = LoadSkinImageAt(fillPath_);
    if (background_.isNull() || fill_.isNull()) {
        platform::ShowMessageBox(u"ProgressDlg skin loss", platform::ApplicationName(),
                                 platform::MessageIcon::None);
        PostMessage(this, WM_CLOSE, 0, 0);
    }

    CreateSkinButton(closeButton_, this, &background_, "exit_nr.png", "exit_ov.png", "exit_ov.png",
                     false, false, AppOptions.BtnTips != 0, nullptr, nullptr, QRect(489, 8, 0, 0));
    closeButton_.setAccessibleName(QString::fromStdU16String(TextTable.tc_a11y_close));

    // Sized to the background and centred over the parent window.
    setFixedSize(background_.isNull() ? QSize(530, 150) : background_.size());
    CentreOver(ParentWindowFrame());
    setWindowTitle(QString::fromUtf16(kProgressDialogTitle));
}

void CProgressDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull())
        DrawSkinImage(p, rect(), background_);
    else
        p.fillRect(rect(), QColor(18, 20, 26));
    // The fill image has the background's size and differs only where the bar is: its part up
    // to the fill width, unscaled, at the same place.
    const int fill = std::min(FillWidth(), fill_.width());
    if (fill > 0) DrawSkinImage(p, QPoint(0, 0), fill_, QRect(0, 0, fill, height()));
    if (text_.isEmpty()) return;
    p.setFont(font_);
    p.setPen(QColor(255, 255, 255));
    const QRect r = textRect_.ToQRect();
    DrawSingleLine(p, r, text_);
}

intptr_t CProgressDlg::onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == kMsgApplyProgress) {
        const auto value = static_cast<intptr_t>(wParam);
        position = value >= rangeMin && value <= rangeMax ? static_cast<int>(value) : rangeMin;
        repaint();
        return 1;
    }
    return SkinDialog::onMessage(msg, wParam, lParam);
}

void CProgressDlg::onCommand(QWidget* sender) {
    CloseMenu();
    if (sender == &closeButton_) reject();
}

bool CProgressDlg::PreTranslateKey(const KeyMessage& key) {
    // The close button, reached with the keyboard, takes Space and Enter as a click.
    if ((key.vk == VK_SPACE || key.vk == VK_RETURN) &&
        KeyboardFocus::FocusedControlTakesActivation(this))
        return false;
    return key.vk == VK_RETURN || key.vk == VK_ESCAPE || key.vk == VK_SPACE;
}

void PrepareForApply(CProgressDlg& dlg) {
    dlg.SetImages(SkinPath(QStringLiteral("progress_nr.png")),
                  SkinPath(QStringLiteral("progress_ov.png")));
    dlg.SetText(QString::fromStdU16String(TextTable.tc_msg12), EdgeRect{15, 12, 455, 32});
    dlg.barRect = EdgeRect{45, 101, 486, 123};
    dlg.rangeMin = 0;
    dlg.rangeMax = 100;
    dlg.position = 0;
}

}  // namespace velmar
