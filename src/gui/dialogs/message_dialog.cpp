#include "gui/dialogs/message_dialog.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTextLayout>

#include "config/options.h"
#include "gui/controls/accessible_controls.h"
#include "gui/controls/focus_ring.h"
#include "gui/controls/skin_text.h"
#include "gui/dialogs/menu_library.h"
#include "model/key_codes.h"
#include "platform/ini_file.h"
#include "text/text_table.h"

namespace velmar {

namespace {

// The previous key event of the capture, shared by every dialog.
struct PreviousKeyEvent {
    uint32_t vk = 0;
    uint32_t release = 0;
    bool valid = false;
};
PreviousKeyEvent g_previous;

uint8_t ModifierBit(uint32_t vk) {
    switch (vk) {
        case 17:
        case 162:
            return 0x01;
        case 16:
        case 160:
            return 0x02;
        case 18:
        case 164:
            return 0x04;
        case 91:
            return 0x08;
        case 163:
            return 0x10;
        case 161:
            return 0x20;
        case 165:
            return 0x40;
        case 92:
            return 0x80;
        default:
            return 0;
    }
}

}  // namespace

CMsgDlg::CMsgDlg(QWidget* parent)
    : SkinDialog(parent), textFont_(SkinFont(16, 600)), editFont_(SkinFont(16, 600)) {}

CMsgDlg::~CMsgDlg() = default;

uint32_t CMsgDlg::KeyComboValue() const {
    return keyCombo[0] | (uint32_t{keyCombo[1]} << 8) | (uint32_t{keyCombo[2]} << 16) |
           (uint32_t{keyCombo[3]} << 24);
}

void CMsgDlg::ResetPreviousKeyEvent() {
    g_previous = {};
}

void CMsgDlg::OnInitDialog() {
    // The title the dialog paints is also the one the desktop's window list shows.
    setWindowTitle(title);
    background_ = LoadSkinImage(QStringLiteral("msg_nr.png"));
    if (background_.isNull()) {
        PostMessage(this, WM_CLOSE, 0, 0);
        return;
    }
    icon_ = LoadSkinImage(QStringLiteral("msgico.png"));

    const QSize size = background_.size();
    setFixedSize(size);
    CentreOver(ParentWindowFrame());

    const bool tips = AppOptions.BtnTips != 0;
    const QString ok = QString::fromStdU16String(TextTable.tc_ok);
    const QString cancel = QString::fromStdU16String(TextTable.tc_cancel);
    CreateSkinButton(closeButton_, this, &background_, "exit_nr.png", "exit_ov.png", "exit_ov.png",
                     false, false, tips, nullptr, nullptr, QRect(489, 8, 0, 0));
    CreateSkinButton(okButton_, this, &background_, "btn_nr.png", "btn_ov.png", "btn_dn.png", false,
                     true, tips, &ok, nullptr, QRect(305, 150, 0, 0));
    CreateSkinButton(cancelButton_, this, &background_, "btn_nr.png", "btn_ov.png", "btn_dn.png",
                     false, true, tips, &cancel, nullptr, QRect(414, 150, 0, 0));
    // The message is painted; screen readers get it as the dialog's description and as a text.
    closeButton_.setAccessibleName(QString::fromStdU16String(TextTable.tc_a11y_close));
    setAccessibleDescription(message);
    AddPaintedText(this, QRect(QPoint(65, 44), QPoint(509, 145)), [this] { return message; });

    if (type >= 2 && type <= 4) {
        edit_ = std::make_unique<QLineEdit>(this);
        edit_->setObjectName(QStringLiteral("edit513"));
        edit_->setGeometry((size.width() - 400) / 2, 100, 400, 24);
        edit_->setAlignment(Qt::AlignCenter);
        edit_->setFont(editFont_);
        edit_->setAccessibleName(message);
        edit_->setStyleSheet(QStringLiteral(
            "QLineEdit { background: #0c0f14; color: #d6dce6; border: 1px solid #2c3240;"
            " border-radius: 4px; selection-background-color: #00d4ff;"
            " selection-color: #0c0f14; }"
            "QLineEdit:focus { border: 1px solid #00d4ff; }"));
        if (type == 3)
            edit_->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit_.get()));
        if (type == 4) {
            // The capture field: a tab stop that a click never focuses.
            edit_->setReadOnly(true);
            edit_->setFocusPolicy(Qt::TabFocus);
        }
        edit_->show();
        if (type != 4)
            edit_->setFocus();
        else if (KeyboardFocus::Active())
            edit_->setFocus(Qt::TabFocusReason);  // opened from the keyboard: capturing there
    }
    ApplyReadingTabOrder(this);
}

void CMsgDlg::PaintOver(QPainter& p) {
    if (type == 1 && !icon_.isNull()) DrawSkinImage(p, QPoint(45, 85), icon_);
    p.setFont(textFont_);
    p.setPen(QColor(200, 200, 200));
    const QRect titleRect(QPoint(12, 9), QPoint(482, 28));  // up to the close button
    DrawSingleLine(p, titleRect, title);
    if (message.isEmpty()) return;
    const QRect r = type == 1 ? QRect(QPoint(110, 98), QPoint(509, 117))
                              : QRect(QPoint(65, 75), QPoint(464, 94));
    // Word-wrapped around the rectangle's centre line: a message of several lines grows up and
    // down from there, within the body between title bar and buttons, rather than being cut to
    // its first line.
    const int limitTop = 44, limitBottom = type == 1 ? 145 : 98;
    const FittedText fit = FitText(textFont_, message, r.width(), limitBottom - limitTop, 16, 1);
    const int h = std::max(r.height(), static_cast<int>(fit.lines.size()) * fit.lineHeight);
    const int top = std::max(limitTop, std::min(r.center().y() - h / 2, limitBottom - h));
    DrawFittedText(p, QRect(r.left(), top, r.width(), h), message, Qt::AlignLeft, 16, 1);
}

void CMsgDlg::OnOk() {
    if (type == 3) number = edit_ ? platform::ParseLeadingInt(edit_->text().toStdU16String()) : 0;
    if (type == 2) {
        inputText = edit_ ? edit_->text() : QString();
        if (inputText.isEmpty()) {
            done(IDCANCEL);
            return;
        }
    }
    done(IDOK);
}

void CMsgDlg::OnCancel() {
    number = 0;
    done(IDCANCEL);
}

void CMsgDlg::onCommand(QWidget* sender) {
    CloseMenu();
    if (sender == &closeButton_ || sender == &cancelButton_)
        OnCancel();
    else if (sender == &okButton_)
        OnOk();
}

intptr_t CMsgDlg::onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == kMsgKeyEvent)
        return OnKeyEvent(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    return SkinDialog::onMessage(msg, wParam, lParam);
}

bool CMsgDlg::CaptureFieldLeftWith(const KeyMessage& key) const {
    // Tab leaves the capture field the keyboard reached once the combination holds a key: a
    // keyboard user gets on to OK. Tab as the first key is still captured.
    return key.vk == VK_TAB && edit_ && KeyboardFocus::Shown(edit_.get()) && keyCombo[1] != 0;
}

bool CMsgDlg::PreTranslateKey(const KeyMessage& key) {
    if (type == 4) {
        // The capture takes every key while the capture field, or no control, has the keyboard;
        // a button the keyboard reached takes its keys as in any other dialog.
        const QWidget* focus = focusWidget();
        if (focus && focus != edit_.get() && KeyboardFocus::Shown(focus))
            return SkinDialog::PreTranslateKey(key);
        if (CaptureFieldLeftWith(key)) return false;
        OnKeyEvent(SideSpecificKey(key.vk, key.keyData), key.IsRelease() ? 0x80 : 0);
        return true;
    }
    // A button the keyboard reached takes Space and Enter as a click.
    if ((key.vk == VK_SPACE || key.vk == VK_RETURN) &&
        KeyboardFocus::FocusedControlTakesActivation(this))
        return false;
    if (key.vk == VK_RETURN) {
        if (!key.IsRelease()) OnOk();
        return true;
    }
    // A name may hold blanks: Space reaches the text field of the text input.
    if (type == 2 && key.vk == VK_SPACE) return false;
    return key.vk == VK_ESCAPE || key.vk == VK_SPACE || key.vk == VK_F1;
}

int CMsgDlg::OnKeyEvent(uint32_t vk, uint32_t releaseFlag) {
    if (g_previous.valid && g_previous.vk == vk && g_previous.release == releaseFlag) return 0;
    if (releaseFlag == 0) {
        if (singleKey) std::fill(std::begin(keyCombo), std::end(keyCombo), 0);
        if (const uint8_t bit = ModifierBit(vk)) {
            keyCombo[0] |= bit;
        } else {
            const auto key = static_cast<uint8_t>(vk);
            if (keyCombo[1] == 0 || keyCombo[1] == key)
                keyCombo[1] = key;
            else if (keyCombo[2] == 0)
                keyCombo[2] = key;
        }
        if (edit_)
            edit_->setText(
                QString::fromStdU16String(ComboText(keyCombo[0], keyCombo[1], keyCombo[2])));
    }
    g_previous = {vk, releaseFlag, true};
    return 1;
}

int ShowMessage(QWidget* owner, const QString& text) {
    CMsgDlg dlg(owner);
    dlg.type = 1;
    dlg.message = text;
    return dlg.DoModal();
}

}  // namespace velmar
