/*
 * Builds the button page on a skin background: mode radio buttons, a menu button per key slot and
 * a RatePanel, whose painted texts also name them for screen readers. The constructor runs
 * OnInitDialog, which creates the controls and ends in LayoutForSensor; that shows the sensor's
 * keys, places the mode buttons and resets the current profile's keys. A key click reaches
 * onCommand, which opens the function menu. The choice returns as kMsgMenuChoice, OnFunctionChoice
 * turns it into a KeyAssignment (asking a dialog for combinations and fire keys), and AssignKey
 * stores it in pFile. onCommand writes the controls back to pFile after every command.
 */
#include "gui/pages/button_page.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "config/options.h"
#include "config/sensors.h"
#include "gui/controls/accessible_controls.h"
#include "gui/controls/focus_ring.h"
#include "gui/dialogs/fire_key_dialog.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/pages/page_text.h"
#include "gui/platform/window_system.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "text/text_table.h"

namespace velmar {

namespace {

// Named once so that PreloadSkin and OnInitDialog ask for the same background image.
const QString kBackgroundFile = QStringLiteral("key_nr.png");

constexpr int kModes = kKeyModes;

// The mode buttons for sensors with three and with two key modes.
const QRect kThreeModeRects[3] = {EdgeRect{38, 70, 56, 88}.ToQRect(),
                                  EdgeRect{123, 70, 141, 88}.ToQRect(),
                                  EdgeRect{208, 70, 226, 88}.ToQRect()};
// Used only by LayoutForSensor for a sensor with two key modes; OnInitDialog creates the mode
// buttons at the three-mode places.
const QRect kTwoModeRects[2] = {EdgeRect{53, 70, 71, 88}.ToQRect(),
                                EdgeRect{153, 70, 171, 88}.ToQRect()};
// The panel titles go to AddPaintedText for screen readers and, through PanelTitleRect, to the
// frames drawn in PaintOver.
const QRect kLeftTitle = EdgeRect{13, 25, 153, 45}.ToQRect();
const QRect kRightTitle = EdgeRect{580, 25, 720, 45}.ToQRect();
const QColor kFrameColour(0x34, 0x36, 0x3E);
// The layout value of the function menu, passed on to the menu library.
constexpr int kMenuLayout = 130;

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// A slot's button stands where the default key table puts that key, read as left, top, right,
// bottom, so the result follows the last BuildDefaultKeyTable; slot must lie below kKeySlots.
QRect KeyRect(int slot) {
    const int32_t* r = DefaultKeyTable[slot].rcKey;
    return EdgeRect{r[0], r[1], r[2], r[3]}.ToQRect();
}

// No sensor configuration gives 0, so no key button is shown and no number painted; a configured
// count above kKeySlots is cut to kKeySlots, a negative one to 0.
int KeyCount() {
    return pSensorCfg ? std::clamp(pSensorCfg->KeyCount, 0, kKeySlots) : 0;
}

// The key mode a profile names, or key mode 1 when a damaged record names none of the three.
int ValidKeyMode(int32_t mode) {
    // Example: a stored mode of -1, or of kModes or more, gives 0.
    return mode >= 0 && mode < kModes ? mode : 0;
}

}  // namespace

// The add helper writes item n and returns its index, which is the number the menu's items use to
// name their parent.
int FillFunctionMenu(MenuExItem (&items)[kMenuExMaxItems], bool mdsw) {
    std::memset(items, 0, sizeof items);
    int n = 0;
    auto add = [&](uint32_t parent, uint32_t code, const std::u16string& text) {
        SetMenuItem(items[n], parent, code, text);
        return static_cast<uint32_t>(n++);
    };
    // The fixed items; each submenu's items name the item that opens it as their parent.
    uint32_t parents[4] = {};
    // parents holds, per MenuGroup, the index of the item that opens that group, so an entry can
    // only hang under a group whose opener came earlier in FunctionMenu(); the top group is not
    // stored there.
    for (const MenuFunction& f : FunctionMenu()) {
        if (f.dwFunID == kFunKeyModeSwitch && !mdsw) continue;
        const uint32_t parent =
            f.parent == MenuGroup::Top ? kMenuExTopLevel : parents[static_cast<size_t>(f.parent)];
        const uint32_t item = add(parent, f.dwFunID, TextTable.*f.label);
        if (f.opens != MenuGroup::Top) parents[static_cast<size_t>(f.opens)] = item;
    }
    const uint32_t macros = parents[static_cast<size_t>(MenuGroup::Macros)];

    // Macros without events are not offered. When more are left than the table has room for,
    // its last item (which chooses nothing) counts those that did not fit.
    std::vector<const MacroRecord*> offered;
    // Null entries and macros with no events are left out; the rest keep the macro list's order.
    for (const auto& m : MacroList)
        if (m && MacroEventCount(*m) > 0) offered.push_back(m.get());
    // Example: with room 10 and 12 offered macros, overflow is true, 9 macros are shown and the
    // last item reads "+ 3 more"; with 7 offered, all 7 are shown and no count item is added.
    const size_t room = static_cast<size_t>(kMenuExMaxItems - n);
    const bool overflow = offered.size() > room;
    const size_t shown = overflow ? room - 1 : offered.size();
    // A macro's code puts 0x05 in the top byte and the low 24 bits of its Id below;
    // OnFunctionChoice reads those bits back as dwMacroID.
    for (size_t i = 0; i < shown; ++i)
        add(macros, 0x05000000 | (offered[i]->Id & 0xFFFFFF), FieldText(offered[i]->Name));
    if (overflow) {
        const auto more = QStringLiteral("+ %1 more").arg(offered.size() - shown);
        // The count item carries the macro prefix with Id 0, which OnFunctionChoice drops like the
        // macro submenu itself when its category is kCatMacro.
        add(macros, 0x05000000, more.toStdU16String());
    }
    return n;
}

// Gives FunctionMenuPosition its limit: one past the last row of the available screen area. The
// int maximum returned when window positions are unknown makes that function always choose the
// place below the button.
int ScreenBottomBelow(const QRect& button) {
    // Where the window system keeps where windows stand to itself (Wayland), the menu opens below
    // the button and the compositor keeps it on the screen.
    if (!platform::WindowPositionsKnown()) return std::numeric_limits<int>::max();
    const QScreen* screen = QGuiApplication::screenAt(button.center());
    // The screen under the button's centre, else the primary screen; with no screen at all a 1920
    // by 1080 area at the origin is assumed.
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    return area.y() + area.height();
}

// The menu is reckoned at 20 pixels per item and shares the button's left edge. Example: a button
// at y 500, 30 high, with 10 items: height 200, bottom 530; with screenBottom 1040 the menu opens
// at 530 since 730 fits, with screenBottom 700 it opens above at 300.
QPoint FunctionMenuPosition(const QRect& button, int menuItems, int screenBottom) {
    const int height = 20 * menuItems;
    const int bottom = button.y() + button.height();
    return QPoint(button.x(), bottom + height <= screenBottom ? bottom : button.y() - height);
}

void CKeyDlg::PreloadSkin() {
    PreloadSkinImages({kBackgroundFile});
}

// OnInitDialog runs before SetTabColumns, so every control exists when the page gets its split at
// 442.
CKeyDlg::CKeyDlg(QWidget* parent) : SkinWindow(parent), pageFont_(SkinFont(16, 600)) {
    OnInitDialog();
    // Two panels for the keyboard: the buttons on the left, the pointer settings on the right.
    static constexpr int kPanelSplits[] = {442};
    SetTabColumns(this, kPanelSplits);
}

CKeyDlg::~CKeyDlg() = default;

void CKeyDlg::OnInitDialog() {
    background_ = LoadSkinImage(kBackgroundFile);
    thumb_ = LoadSkinImage(QStringLiteral("slider.png"));
    // number1.png to the last slot's image go to numbers_[0] onwards; a missing image stays null
    // and PaintOver skips it.
    for (int n = 1; n <= kKeySlots; ++n)
        numbers_[static_cast<size_t>(n - 1)] = LoadSkinImage(QStringLiteral("number%1.png").arg(n));

    // Read once for the buttons' creation; ShowCaption checks the option again each time it sets a
    // caption.
    const bool tips = AppOptions.BtnTips != 0;
    // The mode buttons start at the three-mode places; LayoutForSensor moves or hides them.
    for (int k = 0; k < kModes; ++k)
        CreateSkinButton(ModeButton(k), this, &background_, "radio_nr.png", "radio_ov.png",
                         "radio_dn.png", true, false, tips, nullptr, nullptr, kThreeModeRects[k]);
    panel_.CreateChecks(&background_);
    for (int i = 0; i < kKeySlots; ++i)
        CreateSkinButton(KeyButton(i), this, &background_, "button_nr.png", "button_ov.png",
                         "button_dn.png", false, true, tips, nullptr, nullptr, KeyRect(i));
    panel_.CreateSliders(&background_, &thumb_);

    // For screen readers: the mode buttons are radio buttons named by the texts beside them, a
    // key button is named by its number and shows its function, the panel titles are texts.
    const std::u16string* modeTexts[kModes] = {&TextTable.tc_mode1, &TextTable.tc_mode2,
                                               &TextTable.tc_mode3};
    for (int k = 0; k < kModes; ++k) {
        CPngBtn* button = &ModeButton(k);
        SetAccessibleRole(*button, QAccessible::RadioButton);
        const QRect g = button->geometry();
        const std::u16string* text = modeTexts[k];
        // The mode's text sits 8 pixels right of its button and is empty while the button is
        // hidden, so a mode the sensor lacks is not named.
        AddPaintedText(
            this, QRect(g.x() + g.width() + 8, g.y(), 212, g.height()),
            [this, button, text] { return button->isVisibleTo(this) ? Text(*text) : QString(); },
            button);
    }
    for (int i = 0; i < kKeySlots; ++i) {
        SetAccessibleRole(KeyButton(i), QAccessible::ButtonMenu);
        // Slots are named from 1, matching the number images painted beside them.
        const std::u16string number = QString::number(i + 1).toStdU16String();
        KeyButton(i).setAccessibleName(Text(FormatText(TextTable.tc_a11y_key, {number})));
    }
    AddPaintedText(this, kLeftTitle, [] { return Text(TextTable.tc_msg20); });
    AddPaintedText(this, kRightTitle, [] { return Text(TextTable.tc_msg21); });
    // Runs last, once every control exists, because it shows, hides and moves them and may rewrite
    // the profile's keys.
    LayoutForSensor();
}

void CKeyDlg::LayoutForSensor() {
    // Built first: KeyRect and the defaults copied into the profile below both read
    // DefaultKeyTable.
    BuildDefaultKeyTable();
    for (int i = 0; i < kKeySlots; ++i) {
        CPngBtn& button = KeyButton(i);
        if (i < KeyCount()) {
            button.setGeometry(KeyRect(i));
            button.show();
            button.update();
        } else {
            button.hide();
        }
    }
    // No sensor configuration counts as one mode, which hides all mode buttons, as does any count
    // other than 2 or 3.
    const int modes = pSensorCfg ? pSensorCfg->ModeCount : 1;
    for (int k = 0; k < kModes; ++k) {
        CPngBtn& button = ModeButton(k);
        if (modes == 3 || (modes == 2 && k < 2)) {
            button.move((modes == 3 ? kThreeModeRects[k] : kTwoModeRects[k]).topLeft());
            // Shown also when an earlier sensor with one key mode had hidden it.
            button.show();
        } else {
            button.hide();
        }
    }
    // When the panel cannot be set up for the sensor, the profile is left untouched and the page
    // is not repainted here.
    if (!panel_.SetUpForSensor(pSensorCfg)) return;
    if (pFile) {
        // Every key table of the current profile, one per key mode, is overwritten with the
        // sensor's defaults and the first mode is selected; ShowProfile then refreshes the
        // controls.
        pFile->KeyMode = 0;
        for (auto& table : pFile->Key)
            std::memcpy(table, DefaultKeyTable, sizeof DefaultKeyTable);
        ShowProfile(pFile);
    }
    update();
}

void CKeyDlg::ShowProfile(ProfileData* profile) {
    // SelectKeyMode and ShowKeyTexts act on pFile, so for a profile other than pFile its key mode
    // is written into pFile and the captions come from pFile's keys, while the panel shows the
    // given profile.
    if (!profile) profile = pFile;
    if (!profile) return;
    const int mode = ValidKeyMode(profile->KeyMode);
    SelectKeyMode(mode);
    ShowKeyTexts(mode);
    panel_.Show(*profile);
}

void CKeyDlg::StoreToProfile(ProfileData* profile) {
    if (profile) WriteControls(*profile);
}

void CKeyDlg::WriteControls(ProfileData& profile) {
    // The first checked mode button wins; with none checked the stored KeyMode stays as it was.
    for (int k = 0; k < kModes; ++k)
        if (ModeButton(k).GetCheck()) {
            profile.KeyMode = k;
            break;
        }
    panel_.Store(profile);
}

void CKeyDlg::SelectKeyMode(int k) {
    // Every mode button is unchecked before one is checked, so exactly one is on; an out-of-range
    // k selects the first mode.
    k = ValidKeyMode(k);
    for (CPngBtn& button : modeButtons_)
        button.SetCheck(false);
    ModeButton(k).SetCheck(true);
    if (pFile) pFile->KeyMode = k;
}

void CKeyDlg::ShowCaption(int slot, const KeyAssignment& assignment) {
    // The full text goes to the caption and, when tips are on, to the tooltip; the detail becomes
    // the short caption. With tips off an earlier tooltip is not cleared here.
    const QString text = Text(AssignmentText(assignment));
    KeyButton(slot).SetText(text, 0);
    KeyButton(slot).SetShortCaption(Text(AssignmentDetail(assignment)));
    if (AppOptions.BtnTips) KeyButton(slot).SetToolTip(text);
}

void CKeyDlg::ShowKeyTexts(int k) {
    if (!pFile) return;
    k = ValidKeyMode(k);
    // All slots are handled, hidden ones included, so unused keys of the profile are repaired too.
    for (int i = 0; i < kKeySlots; ++i) {
        KeyAssignment& entry = pFile->Key[k][i];
        // An assignment without a label (a macro that no longer exists) becomes the default.
        // A button without a function is switched off, not unlabelled: it stays as it is.
        if (entry.dwFunID != 0 && AssignmentText(entry).empty()) entry = DefaultKeyTable[i];
        ShowCaption(i, entry);
    }
}

// Matched by address against this page's key buttons; mode buttons, panel controls and null give
// -1.
int CKeyDlg::SlotOf(const QWidget* button) const {
    for (int i = 0; i < kKeySlots; ++i)
        if (button == &keyButtons_[static_cast<size_t>(i)]) return i;
    return -1;
}

void CKeyDlg::AssignKey(CPngBtn* button, KeyAssignment a) {
    const int k = SlotOf(button);
    // Nothing happens without a current profile, for a profile whose Id is 0, or for a widget that
    // is not a key button.
    if (!pFile || pFile->Id == 0 || k < 0) return;
    // The free function writes into the current key mode; on LastLeftClick the message is shown
    // and the caption keeps the old function.
    if (velmar::AssignKey(*pFile, ValidKeyMode(pFile->KeyMode), k, a) ==
        AssignResult::LastLeftClick) {
        ShowMessage(this, Text(TextTable.tc_msg1));
        return;
    }
    ShowCaption(k, a);
}

bool CKeyDlg::AskKeyCombination(KeyAssignment& a) {
    CMsgDlg dlg(this);
    dlg.type = 4;
    dlg.message = Text(TextTable.tc_combo_tips);
    if (dlg.DoModal() != IDOK) return false;
    // The dialog's value is cut to three bytes, stored lowest first. Example: 0x004100 gives
    // stCombo 0x00, 0x41, 0x00 and, its first byte being 0, dwFunID 0x020000A0; 0x00411D gives
    // 0x1D, 0x41, 0x00 and 0x020000A1.
    const uint32_t combo = dlg.KeyComboValue() & 0xFFFFFF;
    // Cancel or an empty combination leaves the key unassigned by OnFunctionChoice.
    if (combo == 0) return false;
    a.stCombo[0] = combo & 0xFF;
    a.stCombo[1] = (combo >> 8) & 0xFF;
    a.stCombo[2] = (combo >> 16) & 0xFF;
    a.dwFunID = a.stCombo[0] != 0 ? 0x020000A1 : 0x020000A0;
    return true;
}

bool CKeyDlg::AskFireKey(KeyAssignment& a) {
    CFirekeyDlg dlg(this);
    if (dlg.DoModal() != IDOK) return false;
    a.stFire[0] = dlg.count;
    a.stFire[1] = dlg.speed;
    a.stFire[2] = dlg.key;
    a.dwFunID = kFunFireKey;
    return true;
}

void CKeyDlg::OnFunctionChoice(uint32_t code, intptr_t slot) {
    // The menu is closed first, also when the slot proves invalid.
    CloseMenu();
    if (slot < 0 || slot >= kKeySlots) {
        ShowMessage(this, Text(TextTable.tc_msg10));
        return;
    }
    KeyAssignment a{};
    // The top byte is the category, the low 24 bits the function. Example: 0x05000012 in the macro
    // category assigns dwFunID 0x05000000 with dwMacroID 0x12.
    const uint32_t type = code >> 24;
    const uint32_t function = code & 0xFFFFFF;
    if (type == kCatMacro) {
        if (function == 0) return;  // the macro submenu itself
        a.dwFunID = 0x05000000;
        a.dwMacroID = function;
    } else if (type == kCatKeyboard) {
        if (!AskKeyCombination(a)) return;
    } else if (function == kFireCode) {
        if (!AskFireKey(a)) return;
    } else {
        a.dwFunID = code;
    }
    AssignKey(&KeyButton(static_cast<int>(slot)), a);
}

void CKeyDlg::ShowFunctionMenu(const QPoint& position, int slot) {
    MenuExItem items[kMenuExMaxItems];
    // Built anew at each opening so the macro items follow the current macro list and the MDSW
    // option.
    const int count = FillFunctionMenu(items, AppOptions.MDSW != 0);
    // OnFunctionChoice later takes the slot from kMsgMenuChoice's lParam and rejects one outside 0
    // to kKeySlots - 1.
    OpenMenu(this, kMenuLayout, &position, slot, items, count);
}

void CKeyDlg::RemoveMissingMacros() {
    // The page is redrawn only when something was removed.
    if (pFile && velmar::RemoveMissingMacros(*pFile)) ShowProfile(pFile);
}

intptr_t CKeyDlg::onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case kMsgAssignKey: {
            // Only a button of this page is taken; the assignment is the sender's.
            const int slot = SlotOf(reinterpret_cast<const QWidget*>(wParam));
            const auto* a = reinterpret_cast<const KeyAssignment*>(lParam);
            // A null assignment or a foreign sender is ignored; the reply is 0 either way.
            if (slot >= 0 && a) AssignKey(&KeyButton(slot), *a);
            return 0;
        }
        case kMsgMenuChoice:
            OnFunctionChoice(static_cast<uint32_t>(wParam), lParam);
            return 0;
        case kMsgSliderMoved:
            // The profile is written only when the panel reports that the slider changed
            // something.
            if (panel_.OnSliderReport(static_cast<int>(wParam), static_cast<int>(lParam)))
                StoreToProfile(pFile);
            return 0;
        default:
            return SkinWindow::onMessage(msg, wParam, lParam);
    }
}

void CKeyDlg::onCommand(QWidget* sender) {
    CloseMenu();
    // The panel gets the first look at the sender; only what it does not handle is checked against
    // the mode and key buttons.
    if (!panel_.OnCommand(sender)) {
        for (int k = 0; k < kModes; ++k)
            if (sender == &ModeButton(k)) {
                SelectKeyMode(k);
                ShowKeyTexts(k);
            }
        if (const int slot = SlotOf(sender); slot >= 0) {
            const CPngBtn& button = KeyButton(slot);
            // Global coordinates, since the screen bottom and the menu position are global; the
            // height estimate uses AppOptions.MenuItems, not the number of items the menu will
            // hold.
            const QRect onScreen(button.mapToGlobal(QPoint(0, 0)), button.size());
            ShowFunctionMenu(
                FunctionMenuPosition(onScreen, AppOptions.MenuItems, ScreenBottomBelow(onScreen)),
                slot);
        }
    }
    // Runs for every sender, handled or not.
    StoreToProfile(pFile);
}

void CKeyDlg::OnLeftPress(const QPoint&) {
    // A press on the page closes any open function menu before StartDrag.
    CloseMenu();
    StartDrag();
}

void CKeyDlg::PaintOver(QPainter& p) {
    // Only shown keys get a number, drawn 40 pixels left of and 3 below the key button's top-left
    // corner.
    for (int i = 0; i < KeyCount(); ++i) {
        const QImage& number = numbers_[static_cast<size_t>(i)];
        if (!number.isNull()) DrawSkinImage(p, KeyRect(i).topLeft() + QPoint(-40, 3), number);
    }
    const QFontMetrics fm(pageFont_);
    const QString leftTitle = Text(TextTable.tc_msg20), rightTitle = Text(TextTable.tc_msg21);
    // The right frame runs from 330 to 10 pixels short of the page's width; both frames reach from
    // y 35 to 480.
    const int rightX1 = width() - 330, rightX2 = width() - 10;
    const QRect leftTitleRect = PanelTitleRect(fm, kLeftTitle, leftTitle, 10, 307);
    const QRect rightTitleRect = PanelTitleRect(fm, kRightTitle, rightTitle, rightX1, rightX2);
    p.setPen(QPen(kFrameColour, 1));
    DrawPanelFrame(p, 10, 35, 307, 480, leftTitleRect, fm.horizontalAdvance(leftTitle));
    DrawPanelFrame(p, rightX1, 35, rightX2, 480, rightTitleRect, fm.horizontalAdvance(rightTitle));

    p.setPen(ColorFromRef(AppOptions.Txt_clr));
    panel_.PaintLabels(p, pageFont_);
    p.setFont(pageFont_);
    const std::u16string* modeTexts[kModes] = {&TextTable.tc_mode1, &TextTable.tc_mode2,
                                               &TextTable.tc_mode3};
    // Each mode's text runs from its button to the next one, the last one's to the frame. Names
    // as short as "Mode 1" read better one size smaller, all alike, than broken after "Mode".
    QRect rooms[kModes];
    QFont modeFont = pageFont_;
    bool oneLine = true;
    auto size = [](const QFont& f) { return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF(); };
    // Each visible mode's room runs from 8 pixels right of its button to kTitleGap before the next
    // visible button, or before x 307 for the last. If every text fits on one line, all are drawn
    // on one line at the smallest fitted font; if any would be cut, all use pageFont_ on two
    // lines.
    for (int k = 0; k < kModes; ++k) {
        const CPngBtn& button = ModeButton(k);
        // A hidden button leaves its room null, which the drawing loop below skips.
        if (!button.isVisibleTo(this)) continue;
        const QRect g = button.geometry();
        int end = 307 - kTitleGap;
        if (k + 1 < kModes && ModeButton(k + 1).isVisibleTo(this))
            end = ModeButton(k + 1).geometry().left() - kTitleGap;
        const int left = g.x() + g.width() + 8;
        rooms[k] = EdgeRect{left, g.y(), end, g.y() + g.height()}.ToQRect();
        const FittedText fit =
            FitText(pageFont_, Text(*modeTexts[k]), rooms[k].width(), rooms[k].height());
        oneLine = oneLine && !fit.cut;
        if (size(fit.font) < size(modeFont)) modeFont = fit.font;
    }
    p.setFont(oneLine ? modeFont : pageFont_);
    for (int k = 0; k < kModes; ++k) {
        if (rooms[k].isNull()) continue;
        const int lines = oneLine ? 1 : 2;
        DrawFittedText(p, rooms[k], Text(*modeTexts[k]), Qt::AlignLeft, lines, lines);
    }
    // Back to pageFont_, since the mode texts may have left a smaller font set.
    p.setFont(pageFont_);
    DrawSingleLine(p, leftTitleRect, leftTitle, Qt::AlignHCenter);
    DrawSingleLine(p, rightTitleRect, rightTitle, Qt::AlignHCenter);
    panel_.PaintValues(p, pageFont_);
}

}  // namespace velmar
