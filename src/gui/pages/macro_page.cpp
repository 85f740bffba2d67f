#include "gui/pages/macro_page.h"

#include <QEvent>
#include <QListWidgetItem>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "config/options.h"
#include "gui/controls/accessible_controls.h"
#include "gui/controls/focus_ring.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/pages/page_text.h"
#include "model/key_codes.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/utf.h"
#include "store/data_files.h"
#include "text/text_table.h"

namespace velmar {

namespace {

// The layout value of the insert menu, passed on to the menu library.
constexpr int kMenuLayout = 99;
constexpr uint32_t kValueMask = 0xFFFFFF;
constexpr uint16_t kMaxLoopCount = 0xFFFF;
// The mouse buttons an event may name in place of a key.
constexpr uint32_t kFirstMouseCode = 240, kLastMouseCode = 243;
// How long after the last change of a burst mac.dct is written.
constexpr int kSaveDelayMs = 400;
// How long a recorded release waits for the press that would make it an auto-repeat: the window
// system sends that press together with the release.
constexpr int kRepeatWaitMs = 30;

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

QString DelayText(uint32_t ms) {
    return QStringLiteral("%1 ms").arg(ms);
}

QString EventText(int kind, uint32_t value) {
    if (kind == kEventDelay) return DelayText(value);
    return Text(KeyName(static_cast<uint8_t>(value)));
}

// The device code of an event's key: mouse buttons as they are, the generic modifier keys as
// their left-hand keys, every other key through the key table. 0 when the mouse has no code.
uint8_t DeviceCode(uint32_t vk) {
    if (vk >= kFirstMouseCode && vk <= kLastMouseCode) return static_cast<uint8_t>(vk);
    if (vk > 0xFF) return 0;
    switch (vk) {
        case 17:
            vk = 162;
            break;
        case 16:
            vk = 160;
            break;
        case 18:
            vk = 164;
            break;
        default:
            break;
    }
    return VkToHid(static_cast<uint8_t>(vk));
}

// A pause one event can carry: longer ones would wrap to a short pause on the mouse, so they are
// cut to the longest that fits, and the log says so.
uint32_t FittingDelay(uint32_t ms) {
    if (ms <= static_cast<uint32_t>(kMaxEventDelayMs)) return ms;
    Log("Macro pause of %u ms is longer than the mouse holds; kept as %d ms", ms, kMaxEventDelayMs);
    return kMaxEventDelayMs;
}

// A pause typed by the user: whole tens of milliseconds, at least 10.
uint32_t TypedDelay(int n) {
    return n > 10 ? static_cast<uint32_t>(n / 10 * 10) : 10u;
}

// The key a single-key capture chose: key 1, or for modify also a lone modifier key, the
// left-hand ones first.
uint32_t CapturedKey(const uint8_t combo[4], bool modifiersToo) {
    if (combo[1] != 0) return combo[1];
    if (!modifiersToo) return 0;
    static constexpr struct {
        uint8_t bit;
        uint8_t vk;
    } kModifiers[] = {{0x01, 162}, {0x02, 160}, {0x04, 164}, {0x08, 91},
                      {0x10, 163}, {0x20, 161}, {0x40, 165}, {0x80, 92}};
    for (const auto& m : kModifiers)
        if (combo[0] & m.bit) return m.vk;
    return 0;
}

void SetupList(CListBoxEx& list, int id, const QRect& rect) {
    list.controlId = id;
    list.setGeometry(rect);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list.SetItemHeight(20);
    list.SetHighlightColour(AppOptions.LstBox_item_clr);
    list.SetBackgroundColour(AppOptions.LstBox_bkg_clr);
    list.SetTextColours(AppOptions.LstBox_txt_clr_nr, AppOptions.LstBox_txt_clr_dn);
    // A slim scroll bar in the skin's colours rather than the desktop's.
    list.verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: #2c3240; border-radius: 3px; min-height: 24px;"
        " margin: 0 1px; }"
        "QScrollBar::handle:vertical:hover { background: #00d4ff; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    list.show();
}

}  // namespace

void MacroFile::Load() {
    const DataFileLoad load = LoadMacros();
    // Such a file is kept as it is; the page starts with no macros and never saves them.
    kept_ = load.Unreadable();
    if (kept_) Log("Macro list: %s; it is not saved over", load.Message().c_str());
}

bool MacroFile::Save() {
    if (kept_) return false;
    const bool saved = SaveMacros();
    const int error = errno;
    if (report_) report_(saved, error);
    return saved;
}

CMacroDlg::CMacroDlg(QWidget* parent, MacroFile* file)
    : SkinWindow(parent),
      pageFont_(SkinFont(16, 600)),
      countField_(this),
      macroList_(this),
      eventsList_(this) {
    if (file) file_ = file;
    OnInitDialog();
    // Three panels for the keyboard: the macros, their events, the macro's options.
    const int panelSplits[] = {368, x_ - 20};
    SetTabColumns(this, panelSplits);
}

CMacroDlg::~CMacroDlg() {
    // The controls are taken apart after this body: they send the page no more events.
    countField_.removeEventFilter(this);
    macroViewport_->removeEventFilter(this);
    // A recording cut short by the end of the program keeps what was recorded.
    if (recording_) {
        FlushHeldRelease();
        MacroRecord* target = EditedMacro();
        // No dialog opens while the page goes away.
        toldNoCode_ = toldTooMany_ = true;
        StopRecording();
        StoreMacroInto(target, true);
    }
    heldTimer_.stop();
    CloseMenu();
    // Whoever would be told of a failure is going away too: the save only logs it.
    file_->OnSaved(nullptr);
    SaveMacroList();
    MacroList.clear();
}

void CMacroDlg::OnInitDialog() {
    background_ = LoadSkinImage(QStringLiteral("macro_nr.png"));
    x_ = AppOptions.Macro_Opt_X;
    const int x = x_;
    const bool tips = AppOptions.BtnTips != 0;

    CreateSkinButton(recordButton_, this, &background_, "recbtn_nr.png", "recbtn_nr.png",
                     "recbtn_dn.png", false, false, false, nullptr, nullptr, QRect(x, 66, 0, 0));
    recordButton_.SetFont(pageFont_);
    SetRecordCaption(TextTable.tc_macro_start);
    CreateSkinButton(delaysCheck_, this, &background_, "check_nr.png", "check_ov.png",
                     "check_dn.png", true, false, tips, nullptr, nullptr, QRect(x, 129, 0, 0));
    const int radioTops[3] = {227, 194, 161};  // loop modes 0, 1, 2
    for (int mode = 0; mode < 3; ++mode)
        CreateSkinButton(LoopRadio(mode), this, &background_, "radio_nr.png", "radio_ov.png",
                         "radio_dn.png", true, false, tips, nullptr, nullptr,
                         QRect(x, radioTops[mode], 0, 0));
    CreateSkinButton(insertButton_, this, &background_, "combo_nr.png", "combo_ov.png",
                     "combo_dn.png", false, false, tips, nullptr, nullptr, QRect(x, 345, 0, 0));

    const QString newText = Text(TextTable.tc_macro_new), delText = Text(TextTable.tc_macro_del),
                  modifyText = Text(TextTable.tc_macro_mdy);
    const QRect leftFace(0, 0, 83, 35), rightFace(83, 0, 83, 35);
    struct Lower {
        CPngBtn& button;
        const QString& text;
        const QRect& face;
        int left;
    } lower[] = {{newButton_, newText, leftFace, 164},
                 {deleteButton_, delText, rightFace, 247},
                 {modifyButton_, modifyText, leftFace, 406},
                 {deleteEventButton_, delText, rightFace, 489}};
    for (const Lower& b : lower) {
        CreateSkinButton(b.button, this, &background_, "macbtn_nr.png", "macbtn_ov.png",
                         "macbtn_dn.png", false, true, tips, &b.text, &b.face,
                         QRect(b.left, 435, 0, 0));
        b.button.SetFont(pageFont_);
    }

    // For screen readers: the lists and the check, the loop modes and the count are named by
    // the texts the page paints beside them; the insert button opens a menu.
    macroList_.setAccessibleName(Text(TextTable.tc_macro_list));
    eventsList_.setAccessibleName(Text(TextTable.tc_macro_key_list));
    countField_.setAccessibleName(Text(TextTable.tc_macro_loop1));
    insertButton_.setAccessibleName(Text(TextTable.tc_macro_loop));
    SetAccessibleRole(insertButton_, QAccessible::ButtonMenu);
    AddPaintedText(
        this, EdgeRect{x + 25, 127, x + 287, 146}.ToQRect(),
        [] { return Text(TextTable.tc_macro_auto); }, &delaysCheck_);
    const std::u16string* loopTexts[3] = {&TextTable.tc_macro_loop1, &TextTable.tc_macro_loop3,
                                          &TextTable.tc_macro_loop2};
    for (int mode = 0; mode < 3; ++mode) {
        SetAccessibleRole(LoopRadio(mode), QAccessible::RadioButton);
        const std::u16string* text = loopTexts[mode];
        AddPaintedText(
            this, EdgeRect{x + 26, radioTops[mode] - 2, x + 288, radioTops[mode] + 18}.ToQRect(),
            [text] { return Text(*text); }, &LoopRadio(mode));
    }
    AddPaintedText(this, EdgeRect{169, 80, 304, 102}.ToQRect(),
                   [] { return Text(TextTable.tc_macro_list); });
    AddPaintedText(this, EdgeRect{411, 80, 546, 102}.ToQRect(),
                   [] { return Text(TextTable.tc_macro_key_list); });

    countField_.setObjectName(QStringLiteral("count263"));
    countField_.setGeometry(EdgeRect{x + 26, 250, x + 106, 272}.ToQRect());
    countField_.setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), &countField_));
    // The count is 16 bits on the mouse: five digits, and no more than 65535 is kept.
    countField_.setMaxLength(5);
    countField_.setAlignment(Qt::AlignCenter);
    countField_.setFont(pageFont_);
    countField_.setStyleSheet(
        QStringLiteral("QLineEdit { background: #272727; color: #c8c8c8; border: 1px solid #2c3240;"
                       " selection-background-color: #00d4ff; selection-color: #0c0f14; }"));
    countField_.installEventFilter(this);
    // Typing is stored when the field loses the focus or someone reads the macros; should
    // neither come, it reaches the macro and the file once the typing pauses.
    connect(&countField_, &QLineEdit::textEdited, this, [this] {
        countEdited_ = true;
        MacrosChanged();
    });
    countField_.show();

    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { SaveMacroList(); });
    heldTimer_.setSingleShot(true);
    heldTimer_.setInterval(kRepeatWaitMs);
    connect(&heldTimer_, &QTimer::timeout, this, [this] { FlushHeldRelease(); });

    SetupList(macroList_, kMacroListId, EdgeRect{164, 106, 317, 425}.ToQRect());
    macroList_.SetSelectOnAdd(false);
    macroViewport_ = macroList_.viewport();
    macroViewport_->installEventFilter(this);
    SetupList(eventsList_, kEventsListId, EdgeRect{406, 106, 559, 425}.ToQRect());
    eventsList_.SetTypedItems(true);
    eventsList_.SetIcons({SkinPath("UP_N.png"), SkinPath("UP_D.png"), SkinPath("DN_N.png"),
                          SkinPath("DN_D.png"), SkinPath("TM_N.png"), SkinPath("TM_D.png")});

    if (file_ == &ownFile_) ownFile_.Load();
    ReloadMacroList();
}

void CMacroDlg::MacrosChanged() {
    saveTimer_.start();
}

void CMacroDlg::CommitEdits() {
    if (countEdited_) StoreMacro(false);
}

bool CMacroDlg::SaveMacroList() {
    CommitEdits();
    saveTimer_.stop();
    return file_->Save();
}

void CMacroDlg::SetRecordCaption(const std::u16string& text) {
    recordButton_.SetText(Text(text), 30);
    if (AppOptions.BtnTips) recordButton_.SetToolTip(Text(text));
}

void CMacroDlg::ReloadMacroList() {
    macroList_.clear();
    for (const auto& macro : MacroList)
        macroList_.AddItem(Text(FieldText(macro->Name)), 0, macro->Id);
    // No macro is selected afterwards, so nothing may be stored into the one that was.
    currentIndex_ = -1;
    if (!recording_) eventsList_.clear();
}

void CMacroDlg::PaintOver(QPainter& p) {
    p.setFont(pageFont_);
    p.setPen(ColorFromRef(AppOptions.Txt_clr));
    const int x = x_;
    // The options' texts end inside their panel, which ends 12 pixels before the page's edge.
    const int right = width() - 20;
    const struct {
        const std::u16string& text;
        QRect rect;
    } labels[] = {
        {TextTable.tc_macro_list, EdgeRect{169, 80, 304, 102}.ToQRect()},
        {TextTable.tc_macro_key_list, EdgeRect{411, 80, 546, 102}.ToQRect()},
        {TextTable.tc_macro_auto, EdgeRect{x + 25, 127, right, 146}.ToQRect()},
        {TextTable.tc_macro_loop2, EdgeRect{x + 26, 159, right, 179}.ToQRect()},
        {TextTable.tc_macro_loop3, EdgeRect{x + 26, 192, right, 212}.ToQRect()},
        {TextTable.tc_macro_loop1, EdgeRect{x + 26, 225, right, 245}.ToQRect()},
        {TextTable.tc_macro_loop, EdgeRect{x + 2, 321, right, 341}.ToQRect()},
    };
    // Word-wrapped onto two lines where one is too narrow.
    for (const auto& label : labels)
        DrawWrapped(p, label.rect, Text(label.text));
}

void CMacroDlg::OnLeftPress(const QPoint& pos) {
    CloseMenu();
    SkinWindow::OnLeftPress(pos);
}

bool CMacroDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &countField_ && event->type() == QEvent::FocusOut) StoreMacro(false);
    // While recording, the recording stays in the macro it started in: the macro list takes no
    // click.
    if (watched == macroViewport_ && recording_) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
                return true;
            default:
                break;
        }
    }
    return SkinWindow::eventFilter(watched, event);
}

MacroRecord* CMacroDlg::ShownMacro() const {
    return currentIndex_ < 0 ? nullptr : FindMacro(macroList_.ItemData(currentIndex_));
}

MacroRecord* CMacroDlg::EditedMacro() const {
    if (recording_) return FindMacro(recordingId_);
    const int sel = macroList_.GetCurSel();
    return sel < 0 ? nullptr : FindMacro(macroList_.ItemData(sel));
}

intptr_t CMacroDlg::onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case kMsgKeyEvent:
            return KeyEvent(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
        case kMsgListSelChange:
            CloseMenu();
            if (wParam == kMacroListId) OnSelectMacro();
            return 1;
        case 1124:
        case kMsgListDblClk:
            return 1;
        case kMsgMenuChoice:
            CloseMenu();
            OnInsert(static_cast<uint32_t>(wParam));
            return 1;
        default:
            return SkinWindow::onMessage(msg, wParam, lParam);
    }
}

void CMacroDlg::OnSelectMacro() {
    if (recording_) {
        // Whatever reached the list, the macro being recorded stays the selected one.
        macroList_.SetCurSel(currentIndex_);
        return;
    }
    const int sel = macroList_.GetCurSel();
    if (sel < 0 || sel == currentIndex_) return;
    // A count typed for the macro shown so far is its, not the next one's.
    if (countEdited_) StoreMacroInto(ShownMacro(), false);
    currentIndex_ = sel;
    if (const MacroRecord* macro = FindMacro(macroList_.ItemData(sel))) {
        ShowMacro(*macro, true);
        DumpMacro(*macro);
    }
}

void CMacroDlg::ShowMacro(const MacroRecord& macro, bool withEvents) {
    delaysCheck_.SetCheck(macro.bAutoDelay != 0);
    countField_.clear();
    countEdited_ = false;
    if (macro.Mode >= 0 && macro.Mode <= 2) {
        for (int mode = 0; mode < 3; ++mode)
            LoopRadio(mode).SetCheck(mode == macro.Mode);
        if (macro.Mode == 0) countField_.setText(QString::number(macro.LoopCount));
        countField_.setVisible(macro.Mode == 0);
    }
    if (withEvents) ShowEvents(macro);
}

void CMacroDlg::StoreMacro(bool withEvents) {
    StoreMacroInto(EditedMacro(), withEvents);
}

void CMacroDlg::StoreMacroInto(MacroRecord* macro, bool withEvents) {
    countEdited_ = false;
    if (!macro) return;
    const MacroRecord before = *macro;
    macro->bAutoDelay = delaysCheck_.GetCheck() ? 1 : 0;
    macro->Mode = LoopRadio(2).GetCheck() ? 2 : LoopRadio(1).GetCheck() ? 1 : 0;
    if (macro->Mode == 0) {
        const uint32_t typed = countField_.text().toUInt();
        if (typed > kMaxLoopCount) countField_.setText(QString::number(kMaxLoopCount));
        macro->LoopCount =
            typed == 0 ? 1 : static_cast<uint16_t>(std::min<uint32_t>(typed, kMaxLoopCount));
    }
    for (int i = 0; i < macroList_.count(); ++i)
        if (macroList_.ItemData(i) == macro->Id) {
            SetFieldText(macro->Name, macroList_.item(i)->text().toStdU16String());
            break;
        }
    if (withEvents) StoreEvents(*macro);
    if (std::memcmp(&before, macro, sizeof before) != 0) MacrosChanged();
}

int CMacroDlg::AddEventItem(int kind, uint32_t value) {
    return eventsList_.AddItem(EventText(kind, value), kind, value & kValueMask);
}

void CMacroDlg::InsertEventItem(int index, int kind, uint32_t value) {
    eventsList_.InsertItem(index, EventText(kind, value), kind, value & kValueMask);
}

void CMacroDlg::ShowEvents(const MacroRecord& macro) {
    eventsList_.clear();
    const int count = MacroEventCount(macro);
    for (int i = 0; i < count; ++i) {
        const MacroEvent& e = macro.Events[i];
        const uint32_t vk =
            e.Key >= kFirstMouseCode && e.Key <= kLastMouseCode ? e.Key : HidToVk(e.Key);
        AddEventItem(e.Pressed() ? kEventPress : kEventRelease, vk);
        if (macro.bAutoDelay && e.Delay() != 0) AddEventItem(kEventDelay, e.Delay() * 10u);
    }
    const int last = eventsList_.count() - 1;
    if (last >= 0 && (eventsList_.ItemData(last) >> 24) == kEventDelay)
        delete eventsList_.takeItem(last);
}

void CMacroDlg::TidyEvents() {
    CListBoxEx& list = eventsList_;
    auto kind = [&](int i) { return static_cast<int>(list.ItemData(i) >> 24); };
    auto value = [&](int i) { return list.ItemData(i) & kValueMask; };
    for (;;) {
        while (list.count() > 0 && kind(0) == kEventDelay)
            delete list.takeItem(0);
        if (list.count() > 0 && kind(0) == kEventRelease) delete list.takeItem(0);
        bool again = false;
        for (int i = 1; i < list.count(); ++i) {
            if (kind(i - 1) == kEventDelay && kind(i) == kEventDelay) {
                const uint32_t sum = std::min(value(i - 1) + value(i), kValueMask);
                QListWidgetItem* joined = list.item(i - 1);
                joined->setText(DelayText(sum));
                joined->setData(Qt::UserRole, static_cast<uint32_t>(kEventDelay) << 24 | sum);
                delete list.takeItem(i);
                i = 0;  // the loop goes on at 1
            } else if (kind(i - 1) == kind(i) && value(i - 1) == value(i)) {
                delete list.takeItem(i);
                again = true;
                break;
            }
        }
        if (!again) return;
    }
}

void CMacroDlg::StoreEvents(MacroRecord& macro) {
    CListBoxEx& list = eventsList_;
    auto kind = [&](int i) { return static_cast<int>(list.ItemData(i) >> 24); };
    auto value = [&](int i) { return list.ItemData(i) & kValueMask; };

    // A key the mouse has no code for would end the macro at that point: it is left out, and
    // so is its item, so that the list shows what the macro holds.
    bool dropped = false;
    for (int i = list.count() - 1; i >= 0; --i) {
        if (kind(i) == kEventDelay || DeviceCode(value(i)) != 0) continue;
        Log("Capture keycode=0");
        if (AppOptions.Debug)
            platform::ShowMessageBox(u"Capture keycode=0", u"Warning", platform::MessageIcon::None);
        delete list.takeItem(i);
        dropped = true;
    }
    TidyEvents();

    MacroEvent events[kMacroEvents] = {};
    int n = 0;
    int cutAt = -1;
    for (int i = 0; i < list.count(); ++i) {
        if (kind(i) == kEventDelay) continue;
        if (n == kMacroEvents) {
            cutAt = i;
            break;
        }
        const bool pressed = kind(i) == kEventPress;
        const uint8_t code = DeviceCode(value(i));
        uint16_t delay = 1;
        if (i + 1 < list.count() && kind(i + 1) == kEventDelay) {
            ++i;
            const uint32_t ms = FittingDelay(value(i));
            if (ms != value(i)) {
                QListWidgetItem* item = list.item(i);
                item->setText(DelayText(ms));
                item->setData(Qt::UserRole, static_cast<uint32_t>(kEventDelay) << 24 | ms);
            }
            delay = static_cast<uint16_t>(ms / 10);
        }
        events[n++].Set(pressed, delay, code);
    }
    std::memcpy(macro.Events, events, sizeof events);

    if (cutAt >= 0) {
        Log("Macro %u: %d events kept, the rest left out", macro.Id, kMacroEvents);
        // The list shows what the macro holds, as it would show it again.
        while (list.count() > cutAt || (list.count() > 0 && kind(list.count() - 1) == kEventDelay))
            delete list.takeItem(list.count() - 1);
        TellOnce(toldTooMany_, Text(FormatText(TextTable.tc_macro_too_long,
                                               {platform::ToUtf16(std::to_string(kMacroEvents))})));
    }
    if (dropped) TellOnce(toldNoCode_, Text(TextTable.tc_macro_no_code));
}

void CMacroDlg::TellOnce(bool& told, const QString& text) {
    if (told) return;
    told = true;
    ShowMessage(this, text);
}

int CMacroDlg::KeyEvent(uint32_t vk, uint32_t releaseFlag) {
    if (!recording_) return 0;
    FlushHeldRelease();
    return AcceptKey(vk, releaseFlag, platform::TickCount());
}

int CMacroDlg::KeyEventAt(uint32_t vk, uint32_t releaseFlag, uint64_t timestamp, bool autoRepeat) {
    if (!recording_) return 0;
    const uint32_t now = platform::TickCount();
    const bool release = (releaseFlag & 0x80) != 0;
    if (held_.valid) {
        if (!release && vk == held_.vk && timestamp != 0 && timestamp == held_.timestamp) {
            // The held release and this press are one step of the key's auto-repeat.
            heldTimer_.stop();
            held_.valid = false;
            return 0;
        }
        FlushHeldRelease();
    }
    if (autoRepeat) return 0;
    if (release && timestamp != 0) {
        if (previous_.valid && previous_.vk == vk && previous_.release == releaseFlag) return 0;
        held_ = {vk, releaseFlag, timestamp, now, true};
        heldTimer_.start();
        return 1;
    }
    return AcceptKey(vk, releaseFlag, now);
}

void CMacroDlg::FlushHeldRelease() {
    if (!held_.valid) return;
    heldTimer_.stop();
    held_.valid = false;
    if (recording_) AcceptKey(held_.vk, held_.release, held_.tick);
}

int CMacroDlg::AcceptKey(uint32_t vk, uint32_t releaseFlag, uint32_t now) {
    if (previous_.valid && previous_.vk == vk && previous_.release == releaseFlag) return 0;
    if (delaysCheck_.GetCheck() && eventsList_.count() > 0) {
        const auto d = static_cast<int32_t>(now - previous_.tick);
        if (d > 0)
            AddEventItem(kEventDelay,
                         FittingDelay(d < 10 ? 10u : static_cast<uint32_t>(d / 10 * 10)));
    }
    AddEventItem((releaseFlag & 0x80) ? kEventRelease : kEventPress, vk);
    previous_ = {vk, releaseFlag, now, true};
    return 1;
}

void CMacroDlg::StartRecording() {
    const MacroRecord* macro = EditedMacro();
    if (!macro) return;
    recording_ = true;
    recordingId_ = macro->Id;
    toldNoCode_ = toldTooMany_ = false;
    recordButton_.SetCheck(true);
    SetRecordCaption(TextTable.tc_macro_stop);
    eventsList_.clear();
}

void CMacroDlg::StopRecording() {
    recording_ = false;
    recordButton_.SetCheck(false);
    SetRecordCaption(TextTable.tc_macro_start);
}

void CMacroDlg::onCommand(QWidget* sender) {
    CloseMenu();
    // A key released just before the click is recorded before anything else happens.
    FlushHeldRelease();
    if (sender == &recordButton_) {
        if (recording_) {
            // Stored into the macro the recording started in.
            MacroRecord* target = EditedMacro();
            StopRecording();
            StoreMacroInto(target, true);
        } else {
            StartRecording();
        }
        return;
    }
    if (sender == &insertButton_) {
        OpenInsertMenu();
        return;
    }
    for (int mode = 0; mode < 3; ++mode)
        if (sender == &LoopRadio(mode)) {
            if (!recording_) OnLoopRadio(mode);
            StoreMacro(false);
            return;
        }
    if (recording_) return;
    // An edit of its own: what the user is told about it, they are told again.
    toldNoCode_ = toldTooMany_ = false;
    if (sender == &delaysCheck_)
        delaysCheck_.SetCheck(!delaysCheck_.GetCheck());
    else if (sender == &newButton_)
        OnNewMacro();
    else if (sender == &deleteButton_)
        OnDeleteMacro();
    else if (sender == &modifyButton_)
        OnModifyEvent();
    else if (sender == &deleteEventButton_)
        OnDeleteEvent();
}

void CMacroDlg::OnLoopRadio(int mode) {
    for (int m = 0; m < 3; ++m)
        LoopRadio(m).SetCheck(m == mode);
    if (mode == 0) {
        countField_.setText(QStringLiteral("1"));
        countField_.show();
    } else {
        countField_.clear();
        countField_.hide();
    }
}

void CMacroDlg::OnNewMacro() {
    if (MacroList.size() >= static_cast<size_t>(kMaxMacros)) {
        ShowMessage(this, QStringLiteral("The number of macro is up to the maximum"));
        return;
    }
    // A count typed for the macro shown so far stays its.
    CommitEdits();
    CMsgDlg dlg(this);
    dlg.type = 2;
    dlg.message = Text(TextTable.tc_msg3);
    if (dlg.DoModal() != IDOK || dlg.inputText.isEmpty()) return;
    eventsList_.clear();
    MacroRecord record;
    const std::u16string name = dlg.inputText.toStdU16String();
    if (!NewMacro(name.c_str(), &record) || !AddMacroCopy(&record)) return;
    const int index = macroList_.AddItem(Text(FieldText(record.Name)), 0, record.Id);
    macroList_.SetCurSel(index);
    currentIndex_ = index;
    ShowMacro(record, false);
    MacrosChanged();
}

void CMacroDlg::OnDeleteMacro() {
    const int sel = macroList_.GetCurSel();
    if (sel < 0) return;
    if (ShowMessage(this, Text(TextTable.tc_msg6)) != IDOK) return;
    RemoveMacro(macroList_.ItemData(sel));
    delete macroList_.takeItem(sel);
    macroList_.SetCurSel(-1);
    eventsList_.clear();
    currentIndex_ = -1;
    MacrosChanged();
    if (keyPage_) keyPage_->RemoveMissingMacros();
}

uint32_t CMacroDlg::AskKey(bool withRightHand) {
    CMsgDlg dlg(this);
    dlg.type = 4;
    dlg.singleKey = true;
    dlg.message = Text(TextTable.tc_msg7);
    if (dlg.DoModal() != IDOK) return 0;
    return CapturedKey(dlg.keyCombo, withRightHand);
}

int CMacroDlg::AskDelay() {
    CMsgDlg dlg(this);
    dlg.type = 3;
    dlg.message = Text(TextTable.tc_msg4);
    if (dlg.DoModal() != IDOK) return 0;
    // More digits than an int holds count as too long, whatever they would wrap to.
    QString typed = dlg.Edit() ? dlg.Edit()->text() : QString();
    while (typed.startsWith(u'0'))
        typed.remove(0, 1);
    if (typed.size() > 9 || dlg.number > kMaxEventDelayMs) {
        ShowMessage(this, Text(FormatText(TextTable.tc_macro_pause_max,
                                          {platform::ToUtf16(std::to_string(kMaxEventDelayMs))})));
        return 0;
    }
    return static_cast<int>(TypedDelay(dlg.number));
}

void CMacroDlg::OnModifyEvent() {
    const int sel = eventsList_.GetCurSel();
    if (sel < 0) {
        ShowMessage(this, Text(TextTable.tc_msg14));
        return;
    }
    const int kind = static_cast<int>(eventsList_.ItemData(sel) >> 24);
    uint32_t value = 0;
    if (kind == kEventPress || kind == kEventRelease)
        value = AskKey(true);
    else if (kind == kEventDelay)
        value = static_cast<uint32_t>(AskDelay());
    if (value == 0) return;
    eventsList_.ReplaceItem(sel, EventText(kind, value), kind, value);
    StoreMacro(true);
}

void CMacroDlg::OnDeleteEvent() {
    const int sel = eventsList_.GetCurSel();
    if (sel < 0) {
        ShowMessage(this, Text(TextTable.tc_msg14));
        return;
    }
    delete eventsList_.takeItem(sel);
    eventsList_.SetCurSel(std::min(sel, eventsList_.count() - 1));
    StoreMacro(true);
}

void CMacroDlg::OpenInsertMenu() {
    if (eventsList_.GetCurSel() < 0) {
        ShowMessage(this, Text(TextTable.tc_msg14));
        return;
    }
    const TextTableData& t = TextTable;
    const struct {
        uint32_t command;
        const std::u16string& text;
    } entries[] = {
        {kInsertKeyPress, t.tc_msg16},        {kInsertKeyRelease, t.tc_msg17},
        {kInsertDelay, t.tc_msg18},           {kInsertLeftPress, t.tc_ms_str4},
        {kInsertLeftRelease, t.tc_ms_str5},   {kInsertRightPress, t.tc_ms_str6},
        {kInsertRightRelease, t.tc_ms_str7},  {kInsertMiddlePress, t.tc_ms_str8},
        {kInsertMiddleRelease, t.tc_ms_str9},
    };
    MenuExItem items[kMenuExMaxItems];
    std::memset(items, 0, sizeof items);
    int n = 0;
    for (const auto& e : entries)
        SetMenuItem(items[n++], kMenuExTopLevel, e.command, e.text);
    const QPoint at = insertButton_.mapToGlobal(QPoint(0, insertButton_.height()));
    OpenMenu(this, kMenuLayout, &at, 0, items, n);
}

void CMacroDlg::OnInsert(uint32_t command) {
    FlushHeldRelease();
    const int sel = eventsList_.GetCurSel();
    if (sel < 0 || !EditedMacro()) return;
    const int kind = static_cast<int>(command >> 8);
    if (kind < kEventRelease || kind > kEventDelay) return;
    if (!recording_) toldNoCode_ = toldTooMany_ = false;
    uint32_t value = 0;
    switch (command & 0xFF) {
        case 240:
        case 241:
        case 242:
            value = command & 0xFF;
            break;
        case 243:
            value = AskKey(false);
            break;
        case 244:
            value = static_cast<uint32_t>(AskDelay());
            break;
        default:
            break;
    }
    if (value == 0) return;
    InsertEventItem(sel, kind, value);
    StoreMacro(true);
}

}  // namespace velmar
