// The macro page: the macro list and its file, recording, the events list and its tidying, the
// insert menu, editing events, the loop modes, and what the page refuses while it records.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <tuple>

#include "config/options.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/pages/macro_page.h"
#include "gui/support/gui_test_support.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "store/data_files.h"
#include "text/text_table.h"

namespace velmar {
namespace {

// Windows virtual key codes of the letters A, B and C. Expectations turn them into device codes
// through VkToHid, so the tests never hold a device code for a letter themselves.
constexpr uint32_t kA = 0x41, kB = 0x42, kC = 0x43;
constexpr uint32_t kNoCodeKey = 0x07;  // a virtual key the mouse has no code for

// Answers the skinned message dialogs that open from now on, one after the other: each step
// gets the dialog (to type into it or capture keys) and the result it ends with. A dialog
// beyond the steps is cancelled, so no test can hang on one. The messages are recorded.
class DialogScript {
  public:
    // With IDOK the step clicks the dialog's own OK button, so whatever the dialog does on OK
    // runs. Any other result ends the dialog with done(result). fill runs first and may be null.
    struct Step {
        int result = IDOK;
        std::function<void(CMsgDlg&)> fill;
    };
    // The 5 ms timer fires inside any running event loop, including the one a modal dialog runs,
    // so a dialog opened by a click is answered while that click is still being handled. Steps are
    // used in the order in which dialogs are found.
    explicit DialogScript(std::vector<Step> steps = {}) : steps_(std::move(steps)) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(5);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { Poll(); });
        timer_->start();
    }
    // One entry for each dialog answered, in the order found, including dialogs cancelled because
    // no step was left.
    const std::vector<QString>& Messages() const { return messages_; }

  private:
    // Every visible top-level CMsgDlg is taken at most once. The "scripted" property marks it, so
    // a dialog that is still closing is not answered or recorded a second time.
    void Poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = dynamic_cast<CMsgDlg*>(w);
            if (!dlg || !dlg->isVisible() || dlg->property("scripted").toBool()) continue;
            dlg->setProperty("scripted", true);
            messages_.push_back(dlg->message);
            // Once the steps run out, a cancel with no fill stands in for the missing step.
            Step step = steps_.empty() ? Step{IDCANCEL, nullptr} : steps_.front();
            if (!steps_.empty()) steps_.erase(steps_.begin());
            if (step.fill) step.fill(*dlg);
            if (step.result == IDOK)
                dlg->OkButton().click();
            else
                dlg->done(step.result);
            // If OK left the dialog open, for instance because it refused what was typed, it is
            // cancelled so the call that opened it returns.
            if (dlg->isVisible()) dlg->done(IDCANCEL);
        }
    }
    std::vector<Step> steps_;
    std::vector<QString> messages_;
    // Owned by the script, so polling ends when the script goes out of scope; a dialog opened
    // after that is not answered.
    std::unique_ptr<QTimer> timer_;
};

// Puts text into the dialog's edit field and then clicks OK, as when the user types a name or a
// pause.
DialogScript::Step Typed(const QString& text) {
    return {IDOK, [text](CMsgDlg& dlg) { dlg.Edit()->setText(text); }};
}
// Feeds the dialog one key event with flag 0, a press, then clicks OK; used where a dialog
// captures a key.
DialogScript::Step Captured(uint32_t vk) {
    return {IDOK, [vk](CMsgDlg& dlg) { dlg.OnKeyEvent(vk, 0); }};
}

// Counts RemoveMissingMacros calls, so the deletion test can check that the key page is told once
// for each confirmed deletion and not at all after a cancel.
class FakeKeyPage : public MacroAssignments {
  public:
    void RemoveMissingMacros() override { ++calls; }
    int calls = 0;
};

// One row of the events list as kind and value. Items() builds it from the row's item data, which
// keeps the kind in the bits from 24 up and the value in the low 24 bits.
struct Item {
    int kind;
    uint32_t value;
    bool operator==(const Item&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << "{" << i.kind << ", " << i.value << "}";
}
Item P(uint32_t vk) {
    return {kEventPress, vk};
}
Item R(uint32_t vk) {
    return {kEventRelease, vk};
}
// A pause row, with its value in milliseconds as the list shows it.
Item D(uint32_t ms) {
    return {kEventDelay, ms};
}

class MacroPageTest : public ::testing::Test {
  protected:
    // The text table comes from text.xml beside the executable, and the assert makes sure it
    // really loaded. The data folder points at a temporary directory, so mac.dct is read and
    // written only there. The dialog's remembered previous key event is cleared so that a capture
    // in one test does not carry into the next.
    void SetUp() override {
        ASSERT_TRUE(LoadOptions());
        LoadTextTable(platform::ExeFolder() + u"text.xml");
        ASSERT_FALSE(TextTable.tc_macro_start.empty());
        LoadMenuLibrary();
        CMsgDlg::ResetPreviousKeyEvent();
        platform::SetDataFolder(data_.folder());
        LogInit(1);
    }
    // The page is destroyed while the data folder still points at the temporary directory, because
    // destroying the page writes mac.dct (see MacrosComeFromTheFileAndGoBackWhenThePageGoes). The
    // menu is closed first so no popup outlives its page.
    void TearDown() override {
        CloseMenu();
        page_.reset();
        ResetMacroList();
        platform::SetDataFolder(u"");
        TextTable = {};
        LogReset();
    }

    // Makes the page. It reads mac.dct; macros the test added before stay the list's, in the
    // same records.
    CMacroDlg& Page() {
        // Making the page reads mac.dct into MacroList. The test's macros are moved aside first
        // and moved back afterwards, so the references AddMacro returned still point at the same
        // records; ReloadMacroList then refills the list box from them.
        MacroListType added = std::move(MacroList);
        page_ = std::make_unique<CMacroDlg>();
        if (!added.empty()) {
            MacroList = std::move(added);
            page_->ReloadMacroList();
        }
        page_->resize(912, 500);
        page_->SetKeyPage(&keyPage_);
        page_->show();
        test::ProcessEvents();
        return *page_;
    }
    // Pause items are not stored as events. Each key event takes the pause that follows it,
    // divided by 10, as its delay, or 1 (10 ms) when no pause follows. For {P(kA), D(50), R(kA)},
    // the press gets delay 5 and the release gets 1. The returned reference stays valid while
    // MacroList holds the record.
    static MacroRecord& AddMacro(const std::u16string& name, std::vector<Item> events = {},
                                 int autoDelay = 1) {
        MacroRecord m;
        NewMacro(name.c_str(), &m);
        m.bAutoDelay = autoDelay;
        // i walks the items and n counts the stored events, so skipped pauses leave no gaps in
        // Events.
        for (size_t i = 0, n = 0; i < events.size(); ++i) {
            if (events[i].kind == kEventDelay) continue;
            const uint16_t delay = i + 1 < events.size() && events[i + 1].kind == kEventDelay
                                       ? static_cast<uint16_t>(events[i + 1].value / 10)
                                       : 1;
            m.Events[n++].Set(events[i].kind == kEventPress, delay,
                              VkToHid(static_cast<uint8_t>(events[i].value)));
        }
        MacroList.push_back(std::make_unique<MacroRecord>(m));
        return *MacroList.back();
    }
    // Decodes each row's item data back into kind and value, in list order.
    static std::vector<Item> Items(CListBoxEx& list) {
        std::vector<Item> items;
        for (int i = 0; i < list.count(); ++i)
            items.push_back(
                {static_cast<int>(list.ItemData(i) >> 24), list.ItemData(i) & 0xFFFFFF});
        return items;
    }
    // Only kind and value matter to the page's tidying and storing; the row text is a placeholder.
    static void SetItems(CListBoxEx& list, const std::vector<Item>& items) {
        list.clear();
        for (const Item& i : items)
            list.AddItem(QStringLiteral("x"), i.kind, i.value);
    }
    // The events of a macro as (press, delay in 10 ms, device code).
    static std::vector<std::tuple<bool, int, int>> Stored(const MacroRecord& m) {
        std::vector<std::tuple<bool, int, int>> events;
        // Only the first MacroEventCount events are read; slots after them are ignored.
        for (int i = 0; i < MacroEventCount(m); ++i)
            events.emplace_back(m.Events[i].Pressed(), m.Events[i].Delay(), m.Events[i].Key);
        return events;
    }
    // The macros mac.dct holds now, read without touching the macro list.
    std::vector<MacroRecord> FileMacros() const {
        std::vector<MacroRecord> macros;
        // mac.dct is read as a sequence of raw MacroRecord images. Records with Id 0 count as
        // unused and are skipped, a trailing partial record ends the loop, and a missing file
        // gives an empty vector.
        std::ifstream in(data_.path() / "mac.dct", std::ios::binary);
        MacroRecord m;
        while (in.read(reinterpret_cast<char*>(&m), sizeof m))
            if (m.Id != 0) macros.push_back(m);
        return macros;
    }
    // The pointer points into a function-static vector that is refilled on every call, so it is
    // valid only until the next call. A check such as FileMacro(id) && FileMacro(id)->Mode
    // therefore reads the file twice.
    const MacroRecord* FileMacro(uint32_t id) const {
        static std::vector<MacroRecord> macros;
        macros = FileMacros();
        for (const MacroRecord& m : macros)
            if (m.Id == id) return &m;
        return nullptr;
    }
    // Clicks the macro list where no item is.
    void ClickBelowTheMacros() {
        CListBoxEx& list = page_->MacroListBox();
        // A point 5 px above the bottom of the viewport, where the few macros these tests add
        // leave no item.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          QPoint(20, list.viewport()->height() - 5));
        test::ProcessEvents();
    }
    // Clicks the centre of the item's visible rectangle, so the page sees a user's click. The item
    // must be scrolled into view first (see FiftyMacrosAreTheMost).
    void Select(int index) {
        CListBoxEx& list = page_->MacroListBox();
        const QRect r = list.visualItemRect(list.item(index));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
        test::ProcessEvents();
    }
    // Records keys: each entry is a key event after a pause in milliseconds.
    void Record(const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>& keys) {
        // The fake clock moves on by the pause before each event, so the pauses the page records
        // come from the fake clock. Flag 0x80 marks a release and 0 a press.
        for (const auto& [pause, vk, flag] : keys) {
            clock_.Advance(pause);
            page_->KeyEvent(vk, flag);
        }
    }

    test::SkinFixture skin_;
    test::TempDir data_;
    platform::FakeClock clock_;
    // Installs clock_ for the page's timing while the fixture lives. It is declared after clock_,
    // so it is built after clock_ and destroyed before it.
    platform::ScopedClock scopedClock_{clock_};
    FakeKeyPage keyPage_;
    std::unique_ptr<CMacroDlg> page_;
};

TEST_F(MacroPageTest, ControlsSitWhereThePageDefinesThem) {
    CMacroDlg& page = Page();
    // The column of option controls sits at the x that the options give; the other controls have
    // fixed places.
    const int x = AppOptions.Macro_Opt_X;
    EXPECT_EQ(page.RecordButton().geometry().topLeft(), QPoint(x, 66));
    EXPECT_EQ(page.RecordButton().Caption(), QString::fromStdU16String(TextTable.tc_macro_start));
    EXPECT_EQ(page.RecordButton().TextOffset(), 30);
    EXPECT_EQ(page.DelaysCheck().geometry().topLeft(), QPoint(x, 129));
    EXPECT_EQ(page.LoopRadio(2).geometry().topLeft(), QPoint(x, 161));
    EXPECT_EQ(page.LoopRadio(1).geometry().topLeft(), QPoint(x, 194));
    EXPECT_EQ(page.LoopRadio(0).geometry().topLeft(), QPoint(x, 227));
    EXPECT_EQ(page.InsertButton().geometry().topLeft(), QPoint(x, 345));
    EXPECT_EQ(page.NewButton().geometry(), QRect(164, 435, 83, 35));
    EXPECT_EQ(page.DeleteButton().geometry(), QRect(247, 435, 83, 35));
    EXPECT_EQ(page.ModifyButton().geometry(), QRect(406, 435, 83, 35));
    EXPECT_EQ(page.DeleteEventButton().geometry(), QRect(489, 435, 83, 35));
    EXPECT_EQ(page.CountField().geometry(), QRect(x + 26, 250, 80, 22));
    EXPECT_TRUE(page.CountField().isVisible());
    EXPECT_TRUE(page.CountField().text().isEmpty());
    EXPECT_EQ(page.MacroListBox().geometry(), QRect(164, 106, 153, 319));
    EXPECT_EQ(page.EventsListBox().geometry(), QRect(406, 106, 153, 319));
    EXPECT_EQ(page.MacroListBox().controlId, kMacroListId);
    EXPECT_EQ(page.EventsListBox().controlId, kEventsListId);
    EXPECT_TRUE(page.EventsListBox().TypedItems());
    EXPECT_FALSE(page.EventsListBox().Icon(CListBoxEx::Kind4Normal).isNull());
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_FALSE(page.LoopRadio(mode).GetCheck());
}

TEST_F(MacroPageTest, MacrosComeFromTheFileAndGoBackWhenThePageGoes) {
    AddMacro(u"Burst", {P(kA), D(50), R(kA)});
    AddMacro(u"Empty");
    ASSERT_TRUE(SaveMacros());  // the empty macro is not written
    // The list is emptied, so the page can only get its macro from the file.
    ResetMacroList();

    CMacroDlg& page = Page();
    ASSERT_EQ(page.MacroListBox().count(), 1);
    EXPECT_EQ(page.MacroListBox().item(0)->text(), QStringLiteral("Burst"));
    EXPECT_EQ(page.MacroListBox().GetCurSel(), -1);
    EXPECT_EQ(page.CurrentIndex(), -1);

    Select(0);
    // The loop mode chosen on the page is back in MacroList after LoadMacros, so destroying the
    // page wrote it to the file and also emptied MacroList.
    page.LoopRadio(1).click();
    page_.reset();
    EXPECT_TRUE(MacroList.empty());  // released with the page
    LoadMacros();
    ASSERT_EQ(MacroList.size(), 1u);
    EXPECT_EQ(MacroList[0]->Mode, 1);
}

TEST_F(MacroPageTest, AMacroFileThatCannotBeReadIsLeftAsItIs) {
    namespace fs = std::filesystem;
    // A folder where the file should be: there, but not readable as a file.
    fs::create_directory(data_.path() / "mac.dct");
    // A file inside keeps the directory from being empty.
    std::ofstream(data_.path() / "mac.dct" / "keep") << "x";
    CMacroDlg& page = Page();
    EXPECT_EQ(page.MacroListBox().count(), 0);
    AddMacro(u"New", {P(kA), R(kA)});
    page.ReloadMacroList();
    Select(0);
    page.LoopRadio(1).click();
    EXPECT_FALSE(page.SaveMacroList());
    EXPECT_TRUE(fs::is_directory(data_.path() / "mac.dct"));
    EXPECT_TRUE(fs::exists(data_.path() / "mac.dct" / "keep"));

    // Once it can be read, it still holds macros the page never read: it is not saved over.
    fs::remove_all(data_.path() / "mac.dct");
    // The file now holds kMacroFileSize bytes of one repeated byte, content the page never read.
    // The page must leave it byte for byte unchanged when it is destroyed.
    data_.Write("mac.dct", std::string(kMacroFileSize, '\x5A'));
    page.LoopRadio(2).click();
    page_.reset();
    EXPECT_TRUE(data_.Read("mac.dct") == std::string(kMacroFileSize, '\x5A'));
}

TEST_F(MacroPageTest, SelectingAMacroShowsItsSettingsAndEvents) {
    // The trailing D(30) becomes the release's stored delay of 3; the list leaves it out.
    MacroRecord& counted = AddMacro(u"Counted", {P(kA), D(120), R(kA), D(30)});
    counted.LoopCount = 7;
    MacroRecord& held = AddMacro(u"Held", {P(kB), R(kB)});
    held.Mode = 1;
    // autoDelay 0: the delays option is off for this macro.
    MacroRecord& plain = AddMacro(u"Plain", {P(kC), D(80), R(kC)}, 0);
    plain.Mode = 2;
    CMacroDlg& page = Page();

    Select(0);
    EXPECT_EQ(page.CurrentIndex(), 0);
    EXPECT_TRUE(page.LoopRadio(0).GetCheck());
    EXPECT_EQ(page.CountField().text(), QStringLiteral("7"));
    EXPECT_TRUE(page.DelaysCheck().GetCheck());
    // The pause after the last event is not shown.
    EXPECT_EQ(Items(page.EventsListBox()), (std::vector<Item>{P(kA), D(120), R(kA)}));
    EXPECT_EQ(page.EventsListBox().item(1)->text(), QStringLiteral("120 ms"));

    Select(1);
    EXPECT_TRUE(page.LoopRadio(1).GetCheck());
    EXPECT_FALSE(page.LoopRadio(0).GetCheck());
    EXPECT_FALSE(page.CountField().isVisible());

    // Without the delays option, no pause is shown; storing gives every event 10 ms.
    Select(2);
    EXPECT_TRUE(page.LoopRadio(2).GetCheck());
    EXPECT_FALSE(page.DelaysCheck().GetCheck());
    EXPECT_EQ(Items(page.EventsListBox()), (std::vector<Item>{P(kC), R(kC)}));
    // AddMacro stored delay 8 with the press. With the delays option off, storing replaces every
    // delay with 1.
    page.StoreMacro(true);
    EXPECT_EQ(Stored(plain), (std::vector<std::tuple<bool, int, int>>{{true, 1, VkToHid(kC)},
                                                                      {false, 1, VkToHid(kC)}}));
}

TEST_F(MacroPageTest, LoopModesAndTheCountReachTheMacro) {
    MacroRecord& m = AddMacro(u"Loop", {P(kA), R(kA)});
    m.LoopCount = 9;
    CMacroDlg& page = Page();
    Select(0);

    page.LoopRadio(2).click();
    EXPECT_EQ(m.Mode, 2);
    EXPECT_FALSE(page.CountField().isVisible());
    // Going from mode 2 back to mode 0 drops the earlier count of 9.
    page.LoopRadio(0).click();  // the count starts again at 1
    EXPECT_EQ(m.Mode, 0);
    EXPECT_EQ(m.LoopCount, 1);
    EXPECT_EQ(page.CountField().text(), QStringLiteral("1"));

    struct Case {
        QString typed;
        uint16_t stored;
    };
    // Zero and an empty field both store 1, and a number above 65535 stores 65535; the field is
    // then rewritten with the stored value.
    for (const Case& c : {Case{"25", 25}, Case{"0", 1}, Case{"", 1}, Case{"99999", 65535}}) {
        page.CountField().setText(c.typed);
        page.StoreMacro(false);  // what losing the focus does
        EXPECT_EQ(m.LoopCount, c.stored) << c.typed.toStdString();
    }
    EXPECT_EQ(page.CountField().text(), QStringLiteral("65535"));

    // The delays check box alone changes nothing until the next store.
    page.DelaysCheck().click();
    EXPECT_EQ(m.bAutoDelay, 1);
    // A radio click stores all of the page's settings, the delays check box included.
    page.LoopRadio(0).click();
    EXPECT_EQ(m.bAutoDelay, 0);
}

TEST_F(MacroPageTest, RecordingTakesKeysWithTheirPauses) {
    MacroRecord& m = AddMacro(u"Rec");
    CMacroDlg& page = Page();
    Select(0);
    page.RecordButton().click();
    ASSERT_TRUE(page.IsRecording());
    EXPECT_TRUE(page.RecordButton().GetCheck());
    EXPECT_EQ(page.RecordButton().Caption(), QString::fromStdU16String(TextTable.tc_macro_stop));

    // A release of a key held before the start, a held key repeating its press, right Ctrl.
    Record({{0, kB, 0x80},
            {40, kA, 0},
            {0, kA, 0},
            {5, kA, 0},
            {127, kA, 0x80},
            {3, 163, 0},
            {1000, 163, 0x80}});
    // A second release of a key already released leaves the list as it was, as the next check
    // shows.
    EXPECT_EQ(page.KeyEvent(163, 0x80), 0);
    EXPECT_EQ(Items(page.EventsListBox()), (std::vector<Item>{R(kB), D(40), P(kA), D(130), R(kA),
                                                              D(10), P(163), D(1000), R(163)}));

    page.RecordButton().click();
    EXPECT_FALSE(page.IsRecording());
    EXPECT_EQ(page.RecordButton().Caption(), QString::fromStdU16String(TextTable.tc_macro_start));
    // The leading release and the pause after it are gone; the last event keeps 10 ms.
    EXPECT_EQ(Stored(m), (std::vector<std::tuple<bool, int, int>>{{true, 13, VkToHid(kA)},
                                                                  {false, 1, VkToHid(kA)},
                                                                  {true, 100, VkToHid(163)},
                                                                  {false, 1, VkToHid(163)}}));
}

TEST_F(MacroPageTest, WithoutTheDelaysOptionARecordingHasNoPauses) {
    MacroRecord& m = AddMacro(u"Fast");
    CMacroDlg& page = Page();
    Select(0);
    page.DelaysCheck().click();
    ASSERT_FALSE(page.DelaysCheck().GetCheck());
    page.RecordButton().click();
    // 300 ms pauses are neither listed nor stored: every stored delay stays 1.
    Record({{300, kA, 0}, {300, kA, 0x80}, {300, kB, 0}, {300, kB, 0x80}});
    EXPECT_EQ(Items(page.EventsListBox()), (std::vector<Item>{P(kA), R(kA), P(kB), R(kB)}));
    page.RecordButton().click();
    for (const auto& [pressed, delay, code] : Stored(m))
        EXPECT_EQ(delay, 1);
    EXPECT_EQ(m.bAutoDelay, 0);
}

TEST_F(MacroPageTest, APauseLongerThanTheMouseHoldsIsKeptAsTheLongestThatFits) {
    MacroRecord& m = AddMacro(u"Slow");
    CMacroDlg& page = Page();
    test::LogRecorder log;
    Select(0);
    page.RecordButton().click();
    // The 40000 ms pause is more than a stored delay holds. It is kept as 2559 tens (25590 ms),
    // and the log gives the real length. The 20000 ms pause fits as 2000.
    Record({{0, kA, 0}, {40000, kA, 0x80}, {20000, kB, 0}, {10, kB, 0x80}});
    page.RecordButton().click();
    EXPECT_EQ(page.EventsListBox().item(1)->text(), QStringLiteral("25590 ms"));
    EXPECT_EQ(std::get<1>(Stored(m)[0]), 2559);
    EXPECT_EQ(std::get<1>(Stored(m)[1]), 2000);
    EXPECT_TRUE(log.Contains("40000 ms"));

    // Two pauses that only together are too long, once the event between them is deleted.
    page.EventsListBox().SetCurSel(2);
    page.DeleteEventButton().click();
    EXPECT_EQ(Items(page.EventsListBox()),
              (std::vector<Item>{P(kA), D(25590), P(kB), D(10), R(kB)}));
    EXPECT_TRUE(log.Contains("45590 ms"));
    EXPECT_EQ(std::get<1>(Stored(m)[0]), 2559);
    // The encoded buffer carries the pause as 255 hundreds and 90 ms, not a wrapped one.
    uint8_t buffer[kMacroBufferSize];
    EncodeMacroBuffer(m, buffer);
    EXPECT_EQ(buffer[2], 90);
    EXPECT_EQ(buffer[4], 255);
}

TEST_F(MacroPageTest, AKeyWithoutADeviceCodeIsLeftOutAndTheUserToldOnce) {
    // Premise of the test: this key really has no device code.
    ASSERT_EQ(VkToHid(static_cast<uint8_t>(kNoCodeKey)), 0);
    MacroRecord& m = AddMacro(u"Odd");
    CMacroDlg& page = Page();
    test::LogRecorder log;
    // A single OK step: the test expects exactly one message, although the code-less key is
    // pressed twice.
    DialogScript script({{IDOK, nullptr}});
    Select(0);
    page.RecordButton().click();
    // Presses at 0, 20, 40, 60, 80, 100 and 120 ms. The dropped events at 20, 40 and 80 join the
    // pauses around them: 60 ms from P(kA) to R(kA), 40 to P(kB), and 20 to R(kB).
    Record({{0, kA, 0},
            {20, kNoCodeKey, 0},
            {20, kNoCodeKey, 0x80},
            {20, kA, 0x80},
            {20, kNoCodeKey, 0},
            {20, kB, 0},
            {20, kB, 0x80}});
    page.RecordButton().click();
    test::ProcessEvents();
    // The pauses around a dropped key join, and nothing after it is cut off.
    EXPECT_EQ(Items(page.EventsListBox()),
              (std::vector<Item>{P(kA), D(60), R(kA), D(40), P(kB), D(20), R(kB)}));
    EXPECT_EQ(MacroEventCount(m), 4);
    EXPECT_TRUE(log.Contains("Capture keycode=0"));
    ASSERT_EQ(script.Messages().size(), 1u);
}

TEST_F(MacroPageTest, ARecordingKeepsSixtyEventsAndSaysSo) {
    MacroRecord& m = AddMacro(u"Long");
    CMacroDlg& page = Page();
    DialogScript script({{IDOK, nullptr}});
    Select(0);
    page.RecordButton().click();
    // 40 rounds of a press and a release give 80 key events, more than kMacroEvents; only
    // kMacroEvents are kept, and one message says so.
    for (int i = 0; i < 40; ++i) {
        const uint32_t vk = 0x41 + static_cast<uint32_t>(i % 26);
        Record({{15, vk, 0}, {15, vk, 0x80}});
    }
    page.RecordButton().click();
    test::ProcessEvents();
    EXPECT_EQ(MacroEventCount(m), kMacroEvents);
    EXPECT_EQ(script.Messages().size(), 1u);
    const auto shown = Items(page.EventsListBox());
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const Item& i) { return i.kind != kEventDelay; }),
              kMacroEvents);

    // Showing it again gives the same sixty.
    AddMacro(u"Other");
    page.ReloadMacroList();
    Select(0);
    EXPECT_EQ(Items(page.EventsListBox()), shown);
}

TEST_F(MacroPageTest, WhileRecordingThePageRefusesEditsAndOtherMacros) {
    MacroRecord& first = AddMacro(u"First", {P(kC), R(kC)});
    MacroRecord& second = AddMacro(u"Second", {P(kB), R(kB)});
    CMacroDlg& page = Page();
    DialogScript script;
    Select(0);
    page.RecordButton().click();
    Record({{0, kA, 0}, {30, kA, 0x80}});

    // During recording, selecting another macro leaves the selection and the edited macro at index
    // 0.
    Select(1);
    EXPECT_EQ(page.MacroListBox().GetCurSel(), 0);
    EXPECT_EQ(page.CurrentIndex(), 0);
    page.NewButton().click();
    page.DeleteButton().click();
    page.EventsListBox().SetCurSel(0);
    page.ModifyButton().click();
    page.DeleteEventButton().click();
    const bool delays = page.DelaysCheck().GetCheck();
    page.DelaysCheck().click();
    EXPECT_EQ(page.DelaysCheck().GetCheck(), delays);
    // The refused New, Delete, Modify and Delete Event buttons open no dialog at all.
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_EQ(MacroList.size(), 2u);
    // A loop radio only stores the page's settings.
    page.LoopRadio(1).click();
    EXPECT_FALSE(page.LoopRadio(1).GetCheck());
    // P(kA), D(30) and R(kA) from the recording, with nothing added or removed.
    EXPECT_EQ(page.EventsListBox().count(), 3);

    page.RecordButton().click();
    // Stopping stores the recording into the first macro as a press with 30 ms (3). The second
    // macro keeps its delay of 1.
    EXPECT_EQ(Stored(first)[0], std::make_tuple(true, 3, int(VkToHid(kA))));
    EXPECT_EQ(Stored(second)[0], std::make_tuple(true, 1, int(VkToHid(kB))));
}

TEST_F(MacroPageTest, RecordingNeedsASelectedMacro) {
    AddMacro(u"Idle");
    CMacroDlg& page = Page();
    // Nothing is selected, so recording does not start and key events are ignored.
    page.RecordButton().click();
    EXPECT_FALSE(page.IsRecording());
    EXPECT_EQ(page.KeyEvent(kA, 0), 0);
    EXPECT_EQ(page.EventsListBox().count(), 0);
}

TEST_F(MacroPageTest, TidyingTheEvents) {
    CMacroDlg& page = Page();
    struct Case {
        const char* what;
        std::vector<Item> before, after;
    };
    const Case cases[] = {
        {"leading pauses and one leading release go",
         {D(10), D(20), R(kA), P(kB), R(kB)},
         {P(kB), R(kB)}},
        {"neighbouring pauses join", {P(kA), D(10), D(20), D(30), R(kA)}, {P(kA), D(60), R(kA)}},
        {"a repeated press goes, then tidying starts again",
         {P(kA), P(kA), R(kA), R(kA)},
         {P(kA), R(kA)}},
        {"presses of different keys stay", {P(kA), P(kB), R(kB)}, {P(kA), P(kB), R(kB)}},
        {"a pause after a leading release stays in the list, and is not stored",
         {R(kA), D(10), P(kA)},
         {D(10), P(kA)}},
    };
    // Each case starts from a fresh list, so no case depends on the one before it.
    for (const Case& c : cases) {
        SetItems(page.EventsListBox(), c.before);
        page.TidyEvents();
        EXPECT_EQ(Items(page.EventsListBox()), c.after) << c.what;
    }
}

TEST_F(MacroPageTest, NewMacroAsksForANameThatMayHoldBlanks) {
    CMacroDlg& page = Page();
    {
        // Three clicks answered in turn: a name with a blank, a name longer than a name field
        // holds, and a cancel that adds nothing. The script sits in a block so its polling has
        // stopped before the checks.
        DialogScript script({Typed(QStringLiteral("Rapid fire")),
                             Typed(QStringLiteral("A name much longer than nineteen")),
                             {IDCANCEL, nullptr}});
        page.NewButton().click();
        page.NewButton().click();
        page.NewButton().click();
        test::ProcessEvents();
        ASSERT_EQ(script.Messages().size(), 3u);
        EXPECT_EQ(script.Messages()[0], QString::fromStdU16String(TextTable.tc_msg3));
    }
    ASSERT_EQ(MacroList.size(), 2u);
    EXPECT_EQ(FieldText(MacroList[0]->Name), u"Rapid fire");
    // The long name is cut to its first 19 characters, trailing blank included.
    EXPECT_EQ(FieldText(MacroList[1]->Name), u"A name much longer ");
    EXPECT_EQ(page.MacroListBox().item(1)->text(), QStringLiteral("A name much longer "));
    // The newly added macro is selected and shows the defaults: loop mode 0, count 1, delays on.
    EXPECT_EQ(page.MacroListBox().GetCurSel(), 1);
    EXPECT_EQ(page.CurrentIndex(), 1);
    EXPECT_EQ(MacroList[1]->Mode, 0);
    EXPECT_EQ(MacroList[1]->LoopCount, 1);
    EXPECT_TRUE(page.LoopRadio(0).GetCheck());
    EXPECT_EQ(page.CountField().text(), QStringLiteral("1"));
    EXPECT_TRUE(page.DelaysCheck().GetCheck());
}

TEST_F(MacroPageTest, FiftyMacrosAreTheMost) {
    // Names repeat every 26 macros; repeated names are accepted.
    for (int i = 0; i < kMaxMacros; ++i)
        AddMacro(u"M" + std::u16string(1, char16_t(u'A' + i % 26)), {P(kA), R(kA)});
    CMacroDlg& page = Page();
    EXPECT_EQ(page.MacroListBox().count(), kMaxMacros);
    // The list scrolls to its last macro, which can be chosen like the first.
    Select(0);
    page.MacroListBox().scrollToBottom();
    Select(kMaxMacros - 1);
    EXPECT_EQ(page.CurrentIndex(), kMaxMacros - 1);

    // One more New gives the maximum message and adds no macro.
    DialogScript script({{IDOK, nullptr}});
    page.NewButton().click();
    test::ProcessEvents();
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0], QStringLiteral("The number of macro is up to the maximum"));
    EXPECT_EQ(MacroList.size(), static_cast<size_t>(kMaxMacros));
}

TEST_F(MacroPageTest, DeletingAMacroAsksAndLetsTheKeyPageFollow) {
    AddMacro(u"Keep", {P(kA), R(kA)});
    const uint32_t goneId = AddMacro(u"Gone", {P(kB), R(kB)}).Id;
    CMacroDlg& page = Page();
    Select(1);
    {
        // The cancelled question leaves both macros, and the key page is not told.
        DialogScript no({{IDCANCEL, nullptr}});
        page.DeleteButton().click();
        test::ProcessEvents();
        EXPECT_EQ(no.Messages().front(), QString::fromStdU16String(TextTable.tc_msg6));
    }
    EXPECT_EQ(MacroList.size(), 2u);
    EXPECT_EQ(keyPage_.calls, 0);

    // Confirming removes the macro, clears the events list and the shown index, and tells the key
    // page once.
    DialogScript yes({{IDOK, nullptr}});
    page.DeleteButton().click();
    EXPECT_EQ(FindMacro(goneId), nullptr);
    EXPECT_EQ(page.MacroListBox().count(), 1);
    EXPECT_EQ(page.EventsListBox().count(), 0);
    EXPECT_EQ(page.CurrentIndex(), -1);
    EXPECT_EQ(keyPage_.calls, 1);
    // Without a selection nothing is asked.
    page.DeleteButton().click();
    EXPECT_EQ(yes.Messages().size(), 1u);
}

TEST_F(MacroPageTest, ReloadingTheListForgetsTheShownMacro) {
    AddMacro(u"One", {P(kA), R(kA)});
    AddMacro(u"Two", {P(kB), R(kB)});
    CMacroDlg& page = Page();
    Select(0);
    page.ReloadMacroList();
    EXPECT_EQ(page.CurrentIndex(), -1);
    EXPECT_EQ(page.EventsListBox().count(), 0);
    // The first macro can be shown again at once.
    Select(0);
    EXPECT_EQ(page.CurrentIndex(), 0);
    // D(10) comes from the press's stored delay of 1, which AddMacro gives when no pause follows.
    EXPECT_EQ(Items(page.EventsListBox()), (std::vector<Item>{P(kA), D(10), R(kA)}));
}

TEST_F(MacroPageTest, InsertingEventsBeforeTheSelectedOne) {
    MacroRecord& m = AddMacro(u"Ins", {P(kA), D(20), R(kA)});
    CMacroDlg& page = Page();
    Select(0);
    CListBoxEx& events = page.EventsListBox();

    // Row 2 is R(kA); inserting puts the new event before it and moves the selection along to that
    // release.
    events.SetCurSel(2);
    page.OnInsert(kInsertRightPress);
    EXPECT_EQ(Items(events), (std::vector<Item>{P(kA), D(20), P(241), R(kA)}));
    EXPECT_EQ(events.GetCurSel(), 3);  // the event that was selected
    EXPECT_EQ(events.item(2)->text(), QString::fromStdU16String(TextTable.tc_menu));
    // The stored events are P(kA), P(241) and R(kA), since pauses are not events, so the inserted
    // press is event 1.
    EXPECT_EQ(std::get<2>(Stored(m)[1]), 241);

    // The steps in order: capture kC; type 1234; type 25600 and OK its refusal; type 99999999999
    // and OK its refusal; type 75 with leading zeros; OK the message from the Insert button at the
    // end.
    DialogScript script({Captured(kC),
                         Typed(QStringLiteral("1234")),
                         Typed(QStringLiteral("25600")),
                         {IDOK, nullptr},
                         Typed(QStringLiteral("99999999999")),  // would wrap to a short pause
                         {IDOK, nullptr},
                         Typed(QStringLiteral("0000000000075")),
                         {IDOK, nullptr}});
    page.OnInsert(kInsertKeyRelease);
    page.OnInsert(kInsertDelay);
    page.OnInsert(kInsertDelay);  // too long: refused with a message
    page.OnInsert(kInsertDelay);
    // Row 3 is now R(kC), so the 75 ms pause goes before it. Pauses round down to whole 10 ms: 75
    // becomes 70 and 1234 becomes 1230.
    events.SetCurSel(3);
    page.OnInsert(kInsertDelay);
    test::ProcessEvents();
    EXPECT_EQ(Items(events),
              (std::vector<Item>{P(kA), D(20), P(241), D(70), R(kC), D(1230), R(kA)}));
    // Seven messages: the capture prompt, four pause prompts and two refusals naming the longest
    // pause, 25590.
    ASSERT_EQ(script.Messages().size(), 7u);
    EXPECT_EQ(script.Messages()[0], QString::fromStdU16String(TextTable.tc_msg7));
    EXPECT_EQ(script.Messages()[1], QString::fromStdU16String(TextTable.tc_msg4));
    EXPECT_TRUE(script.Messages()[3].contains(QStringLiteral("25590")));
    EXPECT_TRUE(script.Messages()[5].contains(QStringLiteral("25590")));

    // The menu itself needs a selected event.
    events.SetCurSel(-1);
    page.InsertButton().click();
    test::ProcessEvents();
    EXPECT_EQ(script.Messages().back(), QString::fromStdU16String(TextTable.tc_msg14));
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
}

TEST_F(MacroPageTest, TheInsertMenuOpensBelowItsButton) {
    // The popup comes from the menu library; without it there is nothing to test.
    if (!MenuLibraryLoaded()) GTEST_SKIP() << "no menu library";
    AddMacro(u"Menu", {P(kA), R(kA)});
    CMacroDlg& page = Page();
    // Far enough from the screen's right edge that the menu need not move left.
    const QRect screen = page.screen()->availableGeometry();
    // The page moves 400 px left of the screen's left edge, so the button and its menu stay clear
    // of the right edge.
    page.move(screen.x() - 400, screen.y());
    Select(0);
    page.InsertButton().click();
    QWidget* popup = OpenMenuPopup(0);
    ASSERT_NE(popup, nullptr);
    const QPoint below = page.InsertButton().mapToGlobal(QPoint(0, page.InsertButton().height()));
    EXPECT_EQ(popup->pos(), below);
    // A press on the page closes it.
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
}

TEST_F(MacroPageTest, ModifyingAnEventTakesTheCapturedKeyOrPause) {
    MacroRecord& m = AddMacro(u"Mod", {P(kA), D(20), R(kA)});
    CMacroDlg& page = Page();
    Select(0);
    CListBoxEx& events = page.EventsListBox();
    // The captured key is given as a press. Modifying a release still takes its key and keeps it a
    // release, as row 2 shows.
    const auto rightCtrlOnly = [](CMsgDlg& dlg) { dlg.OnKeyEvent(163, 0); };
    const auto leftShiftOnly = [](CMsgDlg& dlg) { dlg.OnKeyEvent(160, 0); };
    DialogScript script({{IDOK, rightCtrlOnly},
                         {IDOK, leftShiftOnly},
                         Typed(QStringLiteral("7")),
                         {IDOK, nullptr},
                         {IDCANCEL, nullptr}});
    // Row 0 is P(kA); it takes right Ctrl and stays selected.
    events.SetCurSel(0);
    page.ModifyButton().click();
    EXPECT_EQ(Items(events)[0], P(163));
    EXPECT_EQ(events.GetCurSel(), 0);
    EXPECT_EQ(std::get<2>(Stored(m)[0]), VkToHid(163));
    events.SetCurSel(2);
    page.ModifyButton().click();
    EXPECT_EQ(Items(events)[2], R(160));
    // Row 1 is the 20 ms pause. A typed 7 ms gives the 10 ms minimum, stored as delay 1.
    events.SetCurSel(1);
    page.ModifyButton().click();
    EXPECT_EQ(Items(events)[1], D(10));
    EXPECT_EQ(std::get<1>(Stored(m)[0]), 1);

    // With no event selected, Modify gives tc_msg14, which the script's last step cancels.
    events.SetCurSel(-1);
    page.ModifyButton().click();
    test::ProcessEvents();
    EXPECT_EQ(script.Messages().back(), QString::fromStdU16String(TextTable.tc_msg14));
}

TEST_F(MacroPageTest, DeletingAnEventStoresTheRest) {
    MacroRecord& m = AddMacro(u"Del", {P(kA), D(20), R(kA), D(30), P(kB), R(kB)});
    CMacroDlg& page = Page();
    Select(0);
    page.EventsListBox().SetCurSel(0);
    // Deleting P(kA) leaves D(20) leading, which goes, and then R(kA) leading, which also goes.
    // D(30) stays, and only P(kB) and R(kB) remain stored.
    page.DeleteEventButton().click();
    // The pause left leading goes, then the release left leading; the pause after that stays.
    EXPECT_EQ(Items(page.EventsListBox()), (std::vector<Item>{D(30), P(kB), D(10), R(kB)}));
    EXPECT_EQ(MacroEventCount(m), 2);
}

// Every change of the macros reaches mac.dct by itself, a moment after the edit rather than
// while the user is still at it: nothing is lost when the program is ended without a goodbye.
TEST_F(MacroPageTest, EveryChangeReachesTheFileShortlyAfterTheEdit) {
    const uint32_t firstId = AddMacro(u"First", {P(kA), D(20), R(kA)}).Id;
    const uint32_t secondId = AddMacro(u"Second", {P(kB), R(kB)}).Id;
    // The file is written and the list emptied, so the page starts from what the file holds.
    ASSERT_TRUE(SaveMacros());
    ResetMacroList();
    CMacroDlg& page = Page();
    Select(0);
    DialogScript script({{IDOK, nullptr}});

    struct Case {
        const char* what;
        std::function<void()> edit;
        std::function<bool()> inFile;
    };
    // The events of the file's copy of a macro, or none if the file lacks it.
    auto events = [&](uint32_t id) {
        const MacroRecord* m = FileMacro(id);
        return m ? Stored(*m) : std::vector<std::tuple<bool, int, int>>{};
    };
    // The cases run in order on one page, each on the state the one before it left: the count case
    // first switches back to mode 0, the deletion removes the event just inserted, and the macro
    // deletion uses the script's only OK.
    const Case cases[] = {
        {"a loop mode", [&] { page.LoopRadio(1).click(); },
         [&] { return FileMacro(firstId) && FileMacro(firstId)->Mode == 1; }},
        {"a typed count, still in its field",
         [&] {
             page.LoopRadio(0).click();
             page.CountField().selectAll();
             QTest::keyClicks(&page.CountField(), QStringLiteral("12"));
         },
         [&] { return FileMacro(firstId) && FileMacro(firstId)->LoopCount == 12; }},
        {"an inserted event",
         [&] {
             page.EventsListBox().SetCurSel(0);
             page.OnInsert(kInsertLeftPress);
         },
         [&] { return events(firstId).size() == 3 && std::get<2>(events(firstId)[0]) == 240; }},
        {"a deleted event",
         [&] {
             page.EventsListBox().SetCurSel(0);
             page.DeleteEventButton().click();
         },
         [&] { return events(firstId).size() == 2; }},
        {"a recording",
         [&] {
             page.RecordButton().click();
             Record({{0, kC, 0}, {30, kC, 0x80}, {30, kB, 0}, {30, kB, 0x80}});
             page.RecordButton().click();
         },
         [&] {
             return events(firstId).size() == 4 && std::get<2>(events(firstId)[0]) == VkToHid(kC);
         }},
        {"a deleted macro",
         [&] {
             Select(1);
             page.DeleteButton().click();
         },
         [&] { return FileMacros().size() == 1 && !FileMacro(secondId); }},
    };
    for (const Case& c : cases) {
        const std::vector<MacroRecord> before = FileMacros();
        c.edit();
        // Not while the user is at it: the file is written once the edits pause.
        const std::vector<MacroRecord> now = FileMacros();
        EXPECT_TRUE(now.size() == before.size() &&
                    std::equal(now.begin(), now.end(), before.begin(),
                               [](const MacroRecord& a, const MacroRecord& b) {
                                   // Whole records are compared byte for byte, so any change at
                                   // all written too soon is caught.
                                   return std::memcmp(&a, &b, sizeof a) == 0;
                               }))
            << c.what;
        // WaitUntil polls until the change reaches the file.
        EXPECT_TRUE(test::WaitUntil(c.inFile)) << c.what;
    }
    EXPECT_EQ(script.Messages().size(), 1u);  // the question before the deletion
}

// Whoever reads the macros (an apply, an export, another page) first has the page store what
// its fields hold; SaveMacroList also writes them at once.
TEST_F(MacroPageTest, ATypedCountIsStoredBeforeTheMacrosAreRead) {
    MacroRecord& m = AddMacro(u"Count", {P(kA), R(kA)});
    CMacroDlg& page = Page();
    Select(0);
    page.CountField().selectAll();
    // Typing alone does not reach the macro; CommitEdits stores the field.
    QTest::keyClicks(&page.CountField(), QStringLiteral("7"));
    EXPECT_EQ(m.LoopCount, 1);
    page.CommitEdits();
    EXPECT_EQ(m.LoopCount, 7);

    // The cursor sits after the 7, so this click makes the field 73, which SaveMacroList stores
    // and then writes.
    QTest::keyClicks(&page.CountField(), QStringLiteral("3"));
    ASSERT_TRUE(page.SaveMacroList());
    EXPECT_EQ(m.LoopCount, 73);
    ASSERT_NE(FileMacro(m.Id), nullptr);
    EXPECT_EQ(FileMacro(m.Id)->LoopCount, 73);
}

// A click where the macro list has no item keeps the macro the page shows as the one it edits.
TEST_F(MacroPageTest, AClickBesideTheMacrosKeepsTheShownMacroTheEditedOne) {
    MacroRecord& first = AddMacro(u"First", {P(kA), D(20), R(kA), P(kB), R(kB)});
    AddMacro(u"Second", {P(kC), R(kC)});
    CMacroDlg& page = Page();
    Select(0);
    ClickBelowTheMacros();
    EXPECT_EQ(page.MacroListBox().GetCurSel(), 0);
    page.LoopRadio(2).click();
    EXPECT_EQ(first.Mode, 2);
    // The rows are P(kA), D(20), R(kA), D(10), P(kB), D(10) and R(kB), so deleting row 4 leaves
    // three stored events.
    page.EventsListBox().SetCurSel(4);  // the press of B
    page.DeleteEventButton().click();
    EXPECT_EQ(MacroEventCount(first), 3);
    page.RecordButton().click();
    EXPECT_TRUE(page.IsRecording());
    page.RecordButton().click();
}

// Holding a key repeats it: Qt marks most repeats, and a release that carries the time stamp of
// the next press of the same key is a repeat as well, even unmarked.
TEST_F(MacroPageTest, AHeldKeyIsRecordedAsOnePressAndOneRelease) {
    AddMacro(u"Held");
    CMacroDlg& page = Page();
    Select(0);
    struct Key {
        uint32_t pause, vk, flag;
        uint64_t time;
        bool autoRepeat;
    };
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::vector<Item> recorded;
    };
    // In the first case, each release shares its time stamp with the next press of A, so both are
    // repeats; the pause runs from 1000 to the last release at 1600. In the fourth case, A's
    // release at 7500 shares its stamp with a press of B, a different key, so it counts as real,
    // and the later release of A is ignored.
    const Case cases[] = {
        {"unmarked repeats",
         {{0, kA, 0, 1000, false},
          {500, kA, 0x80, 1500, false},
          {0, kA, 0, 1500, false},
          {40, kA, 0x80, 1540, false},
          {0, kA, 0, 1540, false},
          {60, kA, 0x80, 1600, false}},
         {P(kA), D(600), R(kA)}},
        {"marked repeats, one of them unmarked",
         {{0, kB, 0, 3000, false},
          {500, kB, 0, 3500, true},
          {40, kB, 0x80, 3540, false},
          {0, kB, 0, 3540, false},
          {40, kB, 0, 3580, true},
          {20, kB, 0x80, 3600, false}},
         {P(kB), D(600), R(kB)}},
        {"a quick second press is no repeat",
         {{0, kC, 0, 5000, false},
          {50, kC, 0x80, 5050, false},
          {10, kC, 0, 5060, false},
          {50, kC, 0x80, 5110, false}},
         {P(kC), D(50), R(kC), D(10), P(kC), D(50), R(kC)}},
        {"a repeat release before another key",
         {{0, kA, 0, 7000, false},
          {500, kA, 0x80, 7500, false},
          {0, kB, 0, 7500, false},
          {30, kB, 0x80, 7530, false},
          {10, kA, 0x80, 7540, false}},
         {P(kA), D(500), R(kA), P(kB), D(30), R(kB)}},
    };
    for (const Case& c : cases) {
        page.RecordButton().click();
        ASSERT_TRUE(page.IsRecording());
        for (const Key& k : c.keys) {
            // The fake clock and the passed time stamps advance in step, by the same pauses.
            clock_.Advance(k.pause);
            page.KeyEventAt(k.vk, k.flag, k.time, k.autoRepeat);
        }
        // The last release waits a moment for a press that would make it a repeat.
        EXPECT_TRUE(test::WaitUntil([&] { return Items(page.EventsListBox()) == c.recorded; }))
            << c.what << ": " << ::testing::PrintToString(Items(page.EventsListBox()));
        page.RecordButton().click();
        // Each next case starts well after the last event of the one before.
        clock_.Advance(1000);
    }
}

}  // namespace
}  // namespace velmar
