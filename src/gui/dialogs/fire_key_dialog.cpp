/*
 * Builds and runs the fire key dialog. OnInitDialog loads the skin, places four skinned buttons
 * and two digit-only fields, and starts with key 65, speed "5" and count "1". The key button opens
 * a skinned menu whose choice comes back through onMessage as kMsgMenuChoice: commands 1 to 7 pick
 * an entry of kKeyMenu, while kCaptureCommand runs a modal key capture that CapturedKey reduces to
 * one key. OK reads both fields through FireFieldValue and checks the key. On any bad value it
 * shows a message and leaves the dialog open; otherwise it ends with IDOK. A press on the dialog's
 * surface and every button command first close any open menu.
 */
#include "gui/dialogs/fire_key_dialog.h"

#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

#include "config/options.h"
#include "gui/controls/accessible_controls.h"
#include "gui/controls/focus_ring.h"
#include "gui/controls/skin_image.h"
#include "gui/controls/skin_palette.h"
#include "gui/controls/skin_text.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "model/key_codes.h"
#include "text/text_table.h"

namespace velmar {

namespace {

// The ids only name the fields' objects, as edit131 and edit132.
constexpr int kSpeedFieldId = 131;
constexpr int kCountFieldId = 132;
// A QRect built from two corners includes both, so this one is 70 by 24 pixels (359 - 290 + 1, 113
// - 90 + 1).
constexpr QRect kSpeedRect(QPoint(290, 90), QPoint(359, 113));
constexpr QRect kCountRect(QPoint(400, 90), QPoint(469, 113));
constexpr COLORREF kFieldText = 0xC8C8C8;
constexpr COLORREF kFieldBack = 0x272727;

// The key menu: commands 1 to 7 choose a mouse function, 8 asks for a key press.
struct KeyMenuItem {
    // The value stored into key when this entry is chosen.
    uint8_t key;
    // A member pointer, read from TextTable each time the menu opens or a choice is shown.
    std::u16string TextTableData::*text;
};
// An entry's index plus one is its menu command: command 3 gives kKeyMenu[2], key 0xF2.
constexpr KeyMenuItem kKeyMenu[] = {
    {0xF0, &TextTableData::tc_click},  {0xF1, &TextTableData::tc_menu},
    {0xF2, &TextTableData::tc_middle}, {0xF3, &TextTableData::tc_msg26},
    {0xF4, &TextTableData::tc_msg27},  {0xF5, &TextTableData::tc_msg29},
    {0xF6, &TextTableData::tc_msg30},
};

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

QString CssColour(COLORREF colour) {
    return ColorFromRef(colour).name();
}

// The key a one-key capture names: the key byte when no modifier was held (0 when the capture
// gave none, which OK then refuses), or the modifier key itself when exactly one was held.
// Several modifiers name no one key: nothing.
std::optional<uint8_t> CapturedKey(uint32_t combo) {
    // The low byte holds one bit per modifier and the next byte the key. For example, 0x4100 gives
    // 0x41, 0x0002 gives VK_LSHIFT, and 0x0003 gives nothing.
    const uint8_t modifiers = combo & 0xFF;
    if (modifiers == 0) return static_cast<uint8_t>((combo >> 8) & 0xFF);
    switch (modifiers) {
        case 0x01:
            return uint8_t(VK_LCONTROL);
        case 0x02:
            return uint8_t(VK_LSHIFT);
        case 0x04:
            return uint8_t(VK_LMENU);
        case 0x08:
            return uint8_t(VK_LWIN);
        case 0x10:
            return uint8_t(VK_RCONTROL);
        case 0x20:
            return uint8_t(VK_RSHIFT);
        case 0x40:
            return uint8_t(VK_RMENU);
        case 0x80:
            return uint8_t(VK_RWIN);
        default:
            return std::nullopt;
    }
}

}  // namespace

// The check inside the loop keeps value at most max before the next multiply, so it cannot
// overflow. For example, "0300" with max 255 steps through 0, 3, 30 and 300, then gives nothing.
// Leading zeros are accepted: "007" gives 7.
std::optional<uint8_t> FireFieldValue(const QString& text, unsigned min, unsigned max) {
    if (text.isEmpty()) return std::nullopt;
    unsigned value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + unsigned(c.unicode() - u'0');
        if (value > max) return std::nullopt;  // more digits only make it larger
    }
    // Only the lower bound is left to check: "04" with min 5 gives 4, which is refused.
    if (value < min || value > max) return std::nullopt;
    return static_cast<uint8_t>(value);
}

CFirekeyDlg::CFirekeyDlg(QWidget* parent)
    : SkinDialog(parent), textFont_(SkinFont(16, 600)), fieldFont_(SkinFont(16, 600)) {
    // SkinDialog::event registers the window under this title when the title changes.
    setWindowTitle(Text(TextTable.tc_fire));
}

CFirekeyDlg::~CFirekeyDlg() = default;

void CFirekeyDlg::OnInitDialog() {
    background_ = LoadSkinImage(QStringLiteral("msg_nr.png"));
    logo_ = LoadSkinImage(QStringLiteral("firekeylogo.png"));
    // Without the background nothing can be drawn. The posted WM_CLOSE reaches
    // SkinDialog::onMessage, which calls reject, so DoModal returns IDCANCEL.
    if (background_.isNull()) {
        PostMessage(this, WM_CLOSE, 0, 0);
        return;
    }

    // The size has to be fixed before CentreOver, which centres using the dialog's current size.
    setFixedSize(background_.size());
    // Centred over the parent itself: the button page, not the whole main window.
    if (QWidget* owner = parentWidget())
        CentreOver(owner->isWindow() ? owner->frameGeometry()
                                     : QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()));

    const bool tips = AppOptions.BtnTips != 0;
    const QString ok = Text(TextTable.tc_ok);
    const QString cancel = Text(TextTable.tc_cancel);
    // Matches the starting key 65 set below.
    const QString keyCaption = QStringLiteral("A");
    CreateSkinButton(closeButton_, this, &background_, "exit_nr.png", "exit_ov.png", "exit_ov.png",
                     false, false, tips, nullptr, nullptr, QRect(489, 8, 0, 0));
    CreateSkinButton(okButton_, this, &background_, "btn_nr.png", "btn_ov.png", "btn_dn.png", false,
                     false, tips, &ok, nullptr, QRect(305, 155, 0, 0));
    CreateSkinButton(cancelButton_, this, &background_, "btn_nr.png", "btn_ov.png", "btn_dn.png",
                     false, false, tips, &cancel, nullptr, QRect(414, 155, 0, 0));
    CreateSkinButton(keyButton_, this, &background_, "combo_nr.png", "combo_ov.png", "combo_dn.png",
                     false, false, tips, &keyCaption, nullptr, QRect(150, 90, 0, 0));
    // Keeps the caption clear of the arrow drawn at the button's end.
    keyButton_.SetCaptionEndRoom(kComboArrowRoom);

    // Each field is a child of the dialog and is also held by a unique_ptr. The member is
    // destroyed before the QWidget base deletes its children, and a deleted QObject leaves its
    // parent, so each field is deleted once.
    speedField_ = MakeField(kSpeedFieldId, kSpeedRect, QStringLiteral("5"));
    countField_ = MakeField(kCountFieldId, kCountRect, QStringLiteral("1"));
    key = 65;

    // For screen readers: the fields and the key button are named by the texts painted above
    // them; the line under them describes the dialog.
    closeButton_.setAccessibleName(Text(TextTable.tc_a11y_close));
    // These names are the same texts PaintOver draws above the key button and the fields.
    keyButton_.setAccessibleName(Text(TextTable.tc_led_mode4));
    speedField_->setAccessibleName(Text(TextTable.tc_str2));
    countField_->setAccessibleName(Text(TextTable.tc_str1));
    setAccessibleDescription(Text(TextTable.tc_str3));
    // These rectangles must stay equal to those in PaintOver, or the named text and the painted
    // text would part.
    for (auto [rect, text] : {std::pair{EdgeRect{152, 70, 285, 85}, &TextTable.tc_led_mode4},
                              std::pair{EdgeRect{292, 70, 395, 85}, &TextTable.tc_str2},
                              std::pair{EdgeRect{402, 70, 505, 85}, &TextTable.tc_str1},
                              std::pair{EdgeRect{150, 125, 500, 145}, &TextTable.tc_str3}})
        AddPaintedText(this, rect.ToQRect(), [text] { return Text(*text); });

    // This runs after every control exists, so all of them take part in the tab order.
    ApplyReadingTabOrder(this);
    // Opened from the keyboard, the dialog starts on the key button; otherwise in the speed field.
    if (KeyboardFocus::Active())
        keyButton_.setFocus(Qt::TabFocusReason);
    else if (speedField_)
        speedField_->setFocus();
}

std::unique_ptr<QLineEdit> CFirekeyDlg::MakeField(int id, const QRect& rect, const QString& text) {
    auto field = std::make_unique<QLineEdit>(this);
    field->setObjectName(QStringLiteral("edit%1").arg(id));
    field->setGeometry(rect);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(fieldFont_);
    // Typing takes digits only; a pasted or set text is still checked when OK reads it.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field.get()));
    // %1 serves twice: the field's background is also the colour of selected text.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2;"
                                        " border: 1px solid %3; border-radius: 3px; padding: 0;"
                                        " selection-background-color: %4; selection-color: %1; }"
                                        "QLineEdit:focus { border: 1px solid %4; }")
                             .arg(CssColour(kFieldBack), CssColour(kFieldText), skin::kLine.name(),
                                  skin::kAccent.name()));
    field->setText(text);
    field->show();
    return field;
}

void CFirekeyDlg::PaintOver(QPainter& p) {
    // A logo that failed to load has width 0 and is skipped.
    if (logo_.width() > 0) DrawSkinImage(p, QPoint(35, 60), logo_);
    p.setFont(textFont_);
    p.setPen(ColorFromRef(AppOptions.Txt_clr));
    // The title runs up to the close button; a field's name stands over it and grows upwards
    // onto a second line where one is too narrow.
    DrawSingleLine(p, EdgeRect{12, 9, 483, 29}.ToQRect(), Text(TextTable.tc_fire));
    // Bottom alignment makes a name that wraps grow upwards, away from its field.
    const Qt::Alignment overField = Qt::AlignLeft | Qt::AlignBottom;
    const struct {
        const std::u16string& text;
        EdgeRect rect;
    } fieldNames[] = {{TextTable.tc_led_mode4, {152, 70, 285, 85}},
                      {TextTable.tc_str2, {292, 70, 395, 85}},
                      {TextTable.tc_str1, {402, 70, 505, 85}}};
    for (const auto& name : fieldNames)
        DrawFittedText(p, name.rect.ToQRect(), Text(name.text), overField, 2, 2);
    DrawSingleLine(p, EdgeRect{150, 125, 500, 145}.ToQRect(), Text(TextTable.tc_str3));
}

void CFirekeyDlg::OnLeftPress(const QPoint&) {
    CloseMenu();
    StartDrag();
}

void CFirekeyDlg::OnOk() {
    // A missing field reads as empty text, which FireFieldValue refuses.
    const auto newSpeed = FireFieldValue(speedField_ ? speedField_->text() : QString(), 5, 255);
    if (!newSpeed) {
        ShowMessage(this, QStringLiteral("The value of speed is invalid"));
        return;
    }
    // Speed is stored even when count then fails; the values count only after IDOK.
    speed = *newSpeed;
    const auto newCount = FireFieldValue(countField_ ? countField_->text() : QString(), 1, 255);
    if (!newCount) {
        ShowMessage(this, QStringLiteral("The value of count is invalid"));
        return;
    }
    count = *newCount;
    // Key 0 comes from a capture that named no key byte.
    if (key == 0) {
        ShowMessage(this, QStringLiteral("The value of key is invalid"));
        return;
    }
    done(IDOK);
}

void CFirekeyDlg::onCommand(QWidget* sender) {
    CloseMenu();
    if (sender == &closeButton_ || sender == &cancelButton_)
        done(IDCANCEL);
    else if (sender == &okButton_)
        OnOk();
    else if (sender == &keyButton_)
        OpenKeyMenu();
}

void CFirekeyDlg::OpenKeyMenu() {
    // There is one slot more than kKeyMenu for the capture entry; zeroing them first is what
    // SetMenuItem expects.
    MenuExItem items[std::size(kKeyMenu) + 1] = {};
    uint32_t command = 1;
    for (const KeyMenuItem& item : kKeyMenu) {
        SetMenuItem(items[command - 1], kMenuExTopLevel, command, TextTable.*item.text);
        ++command;
    }
    // After the loop, command is 8, so the capture entry fills the last slot, index 7.
    SetMenuItem(items[command - 1], kMenuExTopLevel, kCaptureCommand, TextTable.tc_shift);
    // The menu opens at the key button's bottom-left corner, in global coordinates.
    const QPoint at = keyButton_.mapToGlobal(QPoint(0, keyButton_.height()));
    OpenMenu(this, kKeyMenuLayout, &at, 0, items, static_cast<int>(std::size(items)));
}

void CFirekeyDlg::OnKeyMenuChoice(uintptr_t command) {
    CloseMenu();
    // Only commands 1 to 7 index kKeyMenu; any other value except kCaptureCommand is ignored.
    if (command >= 1 && command <= std::size(kKeyMenu)) {
        const KeyMenuItem& item = kKeyMenu[command - 1];
        key = item.key;
        keyButton_.SetText(Text(TextTable.*item.text), 0);
    } else if (command == kCaptureCommand) {
        CaptureKey();
    }
}

void CFirekeyDlg::CaptureKey() {
    CMsgDlg capture(this);
    capture.type = 4;
    capture.singleKey = true;
    capture.message = Text(TextTable.tc_msg7);
    if (capture.DoModal() != IDOK) return;
    // Only the modifier byte, the key byte and the byte above them are kept.
    const uint32_t combo = capture.KeyComboValue() & 0xFFFFFF;
    // A capture that gave nothing leaves the key as it was.
    if (combo == 0) return;
    const std::optional<uint8_t> captured = CapturedKey(combo);
    if (!captured) return;  // several modifiers together name no one key
    key = *captured;
    // The button shows the key's name instead of a menu text.
    keyButton_.SetText(Text(KeyName(key)), 0);
}

intptr_t CFirekeyDlg::onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Returning 1 marks the menu choice as handled; WM_CLOSE and every other message go on to
    // SkinDialog.
    if (msg == kMsgMenuChoice) {
        OnKeyMenuChoice(wParam);
        return 1;
    }
    return SkinDialog::onMessage(msg, wParam, lParam);
}

}  // namespace velmar
