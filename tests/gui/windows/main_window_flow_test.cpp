// The main window at work: preparing the profiles on every show, selecting profiles, the
// recording guards and key routing, restore, apply with its progress dialog and worker, the
// mouse's DPI notifications, log-off, closing with and without a tray host. Against the simulated
// mouse where a mouse is needed; with a tray host unless a test says otherwise.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "config/options.h"
#include "config/sensors.h"
#include "device/event_thread.h"
#include "gui/dialogs/menu_library.h"
#include "gui/pages/advanced_page.h"
#include "gui/pages/macro_page.h"
#include "gui/platform/window_registry.h"
#include "gui/support/gui_test_support.h"
#include "gui/windows/main_window.h"
#include "gui/windows/profile_file_dialogs.h"
#include "gui/windows/progress_dialog.h"
#include "lowerdev_sim.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "store/data_files.h"
#include "support/fake_session_bus.h"
#include "support/odd_files.h"
#include "support/test_support.h"
#include "text/text_table.h"

namespace velmar {
namespace {

// Records what the main window asks of a profile page.
class FakeProfilePage : public ProfileEditor {
  public:
    explicit FakeProfilePage(std::vector<std::string>& calls, std::string name)
        : calls_(calls), name_(std::move(name)) {}
    void LayoutForSensor() override { calls_.push_back(name_ + ".Layout"); }
    void ShowProfile(ProfileData* p) override {
        calls_.push_back(name_ + ".Show");
        shown = p;
    }
    void StoreToProfile(ProfileData* p) override {
        calls_.push_back(name_ + ".Store");
        stored = p;
    }
    void WriteControls(ProfileData&) override {}
    ProfileData* shown = nullptr;
    ProfileData* stored = nullptr;

  private:
    std::vector<std::string>& calls_;
    std::string name_;
};

class FakeMacroPage : public MacroEditor {
  public:
    bool IsRecording() const override { return recording; }
    int KeyEvent(uint32_t vk, uint32_t release) override {
        keys.push_back({vk, release});
        return 1;
    }
    int KeyEventAt(uint32_t vk, uint32_t release, uint64_t timestamp, bool autoRepeat) override {
        times.push_back({timestamp, autoRepeat});
        return KeyEvent(vk, release);
    }
    void ReloadMacroList() override {}
    void SetKeyPage(MacroAssignments*) override {}
    void CommitEdits() override { ++commits; }
    void OnSaved(std::function<void(bool, int)>) override {}
    bool HasPendingSave() const override { return false; }
    bool SaveMacroList() override {
        ++saves;
        return true;
    }
    bool recording = false;
    int commits = 0, saves = 0;
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    std::vector<std::pair<uint64_t, bool>> times;
};

class MainWindowFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("VELMAR_SIM_DIR", sim_.path().c_str(), 1);
        setenv("VELMAR_DEVICE_LIB", (test::BinDir() / "libLowerdevSim.so").c_str(), 1);
        ASSERT_TRUE(LoadOptions());  // the shipped cfg.ini: the simulated mouse's sensor
        AppOptions.Pop = 0;
        AppOptions.TrayIcon = 3;
        AppOptions.Suwnd = 1;
        LogInit(1);
        BuildDefaultKeyTable();
        platform::SetDataFolder(data_.folder());
        TextTable.tc_title = u"Velmar";
        TextTable.tc_msg5 = u"Restore?";
        TextTable.tc_msg10 = u"Recording";
        TextTable.tc_msg12 = u"Updating";
        TextTable.tc_msg15 = u"No mouse";
        TextTable.tc_msg34 = u"Recording, no page change";
        TextTable.tc_msg36 = u"More than one mouse";
        SimReset();
    }
    void TearDown() override {
        CloseMenu();
        unsetenv("VELMAR_SIM_DIR");
        unsetenv("VELMAR_DEVICE_LIB");
        platform::SetDataFolder(u"");
        TextTable = {};
        ResetProfileState();
        ResetMacroList();
    }
    std::unique_ptr<CVelmarDlg> Make() {
        auto dlg = std::make_unique<CVelmarDlg>();
        dlg->Init();
        test::ProcessEvents();
        return dlg;
    }
    // Hides and shows the window again, with fake pages attached.
    void AttachPages(CVelmarDlg& dlg) {
        dlg.Pages().keyEditor = &keyPage_;
        dlg.Pages().advancedEditor = &advPage_;
        dlg.Pages().macroEditor = &macroPage_;
    }
    static std::vector<uint32_t> SlotIds(CVelmarDlg& dlg) {
        std::vector<uint32_t> ids;
        for (int i = 0; i < 5; ++i)
            ids.push_back(dlg.SlotProfile(i) ? dlg.SlotProfile(i)->Id : 0);
        return ids;
    }
    static SimMouseState Mouse() {
        SimMouseState st{};
        EXPECT_EQ(SimGetState(&st), 1);
        return st;
    }
    // One macro, "Stored" with a single key press, in mac.dct and none in memory.
    void StoreOneMacro(uint32_t* id) {
        MacroRecord stored{};
        ASSERT_TRUE(NewMacro(u"Stored", &stored));
        stored.Events[0].Set(true, 5, 0x04);
        ASSERT_TRUE(AddMacroCopy(&stored));
        ASSERT_TRUE(SaveMacros());
        ResetMacroList();
        *id = stored.Id;
    }
    void WriteProfiles(int count, int sensor) {
        ResetProfileState();
        BuildDefaultKeyTable();
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<ProfileData>();
            ASSERT_TRUE(NewProfile(p.get()));
            p->Sensor = sensor;
            ProfileList.push_back(std::move(p));
        }
        ASSERT_TRUE(SaveProfiles());
        ProfileList.clear();
    }

    test::CoreStateGuard core_;
    test::TempDir sim_, data_;
    test::SkinFixture skin_;
    test::MessageBoxRecorder boxes_;
    test::LogRecorder log_;
    test::TrayHostScope trayHost_{true};
    std::vector<std::string> calls_;
    FakeProfilePage keyPage_{calls_, "key"}, advPage_{calls_, "adv"};
    FakeMacroPage macroPage_;
};

TEST_F(MainWindowFlowTest, EveryShowStartsFromTheStoredProfiles) {
    auto dlg = Make();
    ASSERT_TRUE(dlg->isVisible());
    // No pro.dct: five new profiles, slot 1 current, nothing saved yet.
    const std::vector<uint32_t> ids = SlotIds(*dlg);
    for (uint32_t id : ids)
        EXPECT_NE(id, 0u);
    EXPECT_EQ(dlg->CurrentProfileIndex(), 0);
    EXPECT_EQ(pFile, dlg->SlotProfile(0));
    EXPECT_TRUE(dlg->ProfileButton(0).GetCheck());
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "pro.dct"));

    // Stored, with slot 3 as the current one; an edit that is not applied is lost on hiding.
    ASSERT_TRUE(SaveProfiles());
    dlg->ProfileButton(2).click();
    EXPECT_EQ(pFile, dlg->SlotProfile(2));
    ASSERT_TRUE(SaveCurrentId());
    dlg->ProfileButton(3).click();
    pFile->ReportRate = 0x999;
    AttachPages(*dlg);
    dlg->hide();
    dlg->ShowCommand();
    EXPECT_EQ(SlotIds(*dlg), ids);
    EXPECT_EQ(dlg->CurrentProfileIndex(), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dlg->ProfileButton(i).GetCheck(), i == 2) << i;
    EXPECT_NE(dlg->SlotProfile(3)->ReportRate, 0x999);
    EXPECT_EQ(calls_,
              (std::vector<std::string>{"key.Layout", "adv.Layout", "key.Show", "adv.Show"}));
    EXPECT_EQ(keyPage_.shown, dlg->SlotProfile(2));
    const auto entries = log_.entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "Init UI Layout for 0x3360"),
              entries.end());
}

TEST_F(MainWindowFlowTest, PagesLeftForLaterComeAfterTheFirstPaintingAndChangeNothingSeen) {
    // A stored DPI the sensor's list lacks: the DPI page rounds it as it shows it.
    WriteProfiles(5, 0x3360);
    uint32_t storedId = 0;
    ASSERT_NO_FATAL_FAILURE(StoreOneMacro(&storedId));
    ASSERT_TRUE(LoadProfiles());
    ProfileList[0]->DPI[1].X = 1234;
    ASSERT_TRUE(SaveProfiles());
    ProfileList.clear();
    auto dumps = [this] {
        const auto entries = log_.entries();
        return std::count(entries.begin(), entries.end(), "-------------Cfg---------------");
    };
    auto dlg = Make();
    EXPECT_TRUE(dlg->PageBuilt(SettingsPage::Key));
    EXPECT_FALSE(dlg->PageBuilt(SettingsPage::Macro));
    EXPECT_FALSE(dlg->PageBuilt(SettingsPage::Advanced));
    EXPECT_FALSE(dlg->PageBuilt(SettingsPage::Support));
    // The DPI page's log of the profile it shows came at the start all the same.
    EXPECT_EQ(dumps(), 1);
    EXPECT_FALSE(dlg->HasUnappliedChanges());

    // A click on its tab builds the page at once.
    dlg->PageTab(1).click();
    EXPECT_TRUE(dlg->PageBuilt(SettingsPage::Advanced));
    EXPECT_EQ(dlg->CurrentPage(), 3);
    auto* adv = dynamic_cast<CAdvDlg*>(dlg->Pages().advancedEditor);
    ASSERT_TRUE(adv);
    EXPECT_TRUE(adv->isVisible());
    EXPECT_NE(adv->Slider(1).Thumb1().CurrentValue(), 1234);
    // The rounding is no edit of the user's, and the page tells nothing again.
    EXPECT_FALSE(dlg->HasUnappliedChanges());
    EXPECT_EQ(dumps(), 1);
    dlg->PageTab(0).click();
    EXPECT_EQ(dlg->CurrentPage(), 1);
    EXPECT_FALSE(adv->isVisible());
    // The macro page built on its click lists the macros read at the start.
    dlg->PageTab(2).click();
    EXPECT_TRUE(dlg->PageBuilt(SettingsPage::Macro));
    auto* macros = dynamic_cast<CMacroDlg*>(dlg->Pages().macroEditor);
    ASSERT_TRUE(macros);
    EXPECT_TRUE(macros->isVisible());
    EXPECT_EQ(macros->MacroListBox().count(), 1);
}

TEST_F(MainWindowFlowTest, APageLeftForLaterToldAtTheStartWhatItsSettingUpTells) {
    // No mouse and a sensor without a DPI layout: the DPI page says "Sensor invalid" as it is
    // made and again as it is laid out for the profiles.
    ASSERT_EQ(SimSetPlugged(0), 1);
    AppOptions.Sensor = 0x9999;
    auto dlg = Make();
    const std::vector<std::string> atStart = boxes_.texts();
    EXPECT_EQ(std::count(atStart.begin(), atStart.end(), "Sensor invalid"), 2);
    EXPECT_FALSE(dlg->PageBuilt(SettingsPage::Advanced));
    // Built in idle time after the first painting, the pages tell nothing more.
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->PageBuilt(SettingsPage::Support); }));
    EXPECT_TRUE(dlg->PageBuilt(SettingsPage::Advanced));
    EXPECT_EQ(boxes_.texts(), atStart);
}

TEST_F(MainWindowFlowTest, ShowingAgainKeepsTheStoredButtonsOfTheCurrentProfile) {
    auto dlg = Make();
    ASSERT_TRUE(dlg->Pages().keyEditor);   // the real button page
    TextTable.tc_three = u"Triple click";  // a key without a label would get its default back
    dlg->ProfileButton(1).click();
    pFile->Key[0][2].dwFunID = 0x01000017;
    pFile->Key[2][4].dwFunID = 0x080000A2;
    ASSERT_TRUE(SaveProfiles());
    ASSERT_TRUE(SaveCurrentId());
    dlg->hide();
    dlg->ShowCommand();
    ASSERT_EQ(pFile, dlg->SlotProfile(1));
    EXPECT_EQ(pFile->Key[0][2].dwFunID, 0x01000017u);
    EXPECT_EQ(pFile->Key[2][4].dwFunID, 0x080000A2u);
}

TEST_F(MainWindowFlowTest, AnUnknownCurrentIdSelectsSlotOneAndAShortListIsReported) {
    WriteProfiles(3, 0x3360);
    const uint32_t unknown = 0x123456;
    ASSERT_TRUE(
        platform::WriteFileAtomic(platform::ToUtf8(data_.folder()) + "curid.dct", &unknown, 4));
    auto dlg = Make();
    EXPECT_EQ(boxes_.boxes(), (std::vector<test::RecordedBox>{{"error 889", "Velmar"}}));
    EXPECT_EQ(dlg->CurrentProfileIndex(), 0);
    EXPECT_EQ(dlg->SlotProfile(3), nullptr);
    EXPECT_EQ(dlg->SlotProfile(4), nullptr);
    dlg->ProfileButton(4).click();  // a slot without a profile does nothing
    EXPECT_EQ(dlg->CurrentProfileIndex(), 0);
    EXPECT_FALSE(dlg->ProfileButton(4).GetCheck());
}

TEST_F(MainWindowFlowTest, AutoSwitchMovesStoredProfilesToTheSensor) {
    AppOptions.AutoSw = 1;
    WriteProfiles(5, 0x3389);
    {  // With the mouse: every profile moves to the configured sensor.
        auto dlg = Make();
        ASSERT_TRUE(dlg->DeviceOpen());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(dlg->SlotProfile(i)->Sensor, 0x3360) << i;
    }
    WriteProfiles(5, 0x3389);
    {  // Without: the configured sensor becomes the profiles' one.
        ASSERT_EQ(SimSetPlugged(0), 1);
        auto dlg = Make();
        ASSERT_FALSE(dlg->DeviceOpen());
        EXPECT_EQ(AppOptions.Sensor, 0x3389);
        EXPECT_EQ(dlg->SlotProfile(0)->Sensor, 0x3389);
    }
}

TEST_F(MainWindowFlowTest, RecordingKeepsThePageAndTheWindowAndTakesEveryKey) {
    auto dlg = Make();
    AttachPages(*dlg);
    macroPage_.recording = true;
    AppOptions.GoWithNoDev = 1;
    test::MessageDialogAnswerer answers({IDOK, IDOK, IDOK});
    dlg->PageTab(1).click();
    dlg->ExitButton().click();
    dlg->ApplyButton().click();
    EXPECT_EQ(answers.Messages(),
              (std::vector<std::string>{"Recording, no page change", "Recording", "Recording"}));
    EXPECT_EQ(dlg->CurrentPage(), 1);
    EXPECT_TRUE(dlg->isVisible());
    // The values of the pages were stored before the refusal.
    EXPECT_EQ(calls_, (std::vector<std::string>{"key.Store", "adv.Store"}));

    // Left and right Ctrl, Shift and Alt reach the macro page as their own keys.
    const struct {
        int evdev, qtKey;
        uint32_t vk;
    } keys[] = {{29, Qt::Key_Control, 17}, {97, Qt::Key_Control, 163}, {42, Qt::Key_Shift, 16},
                {54, Qt::Key_Shift, 161},  {56, Qt::Key_Alt, 18},      {100, Qt::Key_Alt, 165},
                {28, Qt::Key_Return, 13}};
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    std::vector<std::pair<uint64_t, bool>> times;
    ulong time = 5000;
    for (const auto& k : keys) {
        test::SendKey(dlg.get(), k.evdev, k.qtKey, false, Qt::NoModifier, time);
        test::SendKey(dlg.get(), k.evdev, k.qtKey, true, Qt::NoModifier, time + 40);
        expected.push_back({k.vk, 0});
        expected.push_back({k.vk, 0x80});
        times.push_back({time, false});
        times.push_back({time + 40, false});
        time += 100;
    }
    // The window system's time stamp and Qt's repeat mark go with each key.
    test::SendKey(dlg.get(), 30, Qt::Key_A, false, Qt::NoModifier, 9000, true);
    expected.push_back({0x41, 0});
    times.push_back({9000, true});
    EXPECT_EQ(macroPage_.keys, expected);
    EXPECT_EQ(macroPage_.times, times);
}

TEST_F(MainWindowFlowTest, RestoreResetsTheCurrentProfileOnlyWhenConfirmed) {
    auto dlg = Make();
    AttachPages(*dlg);
    pFile->ReportRate = 0x999;
    {
        test::MessageDialogAnswerer answers({IDCANCEL});
        dlg->RestoreButton().click();
        EXPECT_EQ(answers.Messages(), std::vector<std::string>{"Restore?"});
    }
    EXPECT_EQ(pFile->ReportRate, 0x999);
    EXPECT_TRUE(calls_.empty());
    {
        test::MessageDialogAnswerer answers({IDOK});
        dlg->RestoreButton().click();
    }
    EXPECT_NE(pFile->ReportRate, 0x999);
    EXPECT_EQ(calls_, (std::vector<std::string>{"key.Show", "adv.Show"}));
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "pro.dct"));  // nothing saved or sent
    EXPECT_EQ(Mouse().hasKey, 0);
}

// The status line and the apply button's mark follow the mouse and the settings; cancel with
// edits not applied asks first.
TEST_F(MainWindowFlowTest, TheStatusLineSaysWhereTheMouseAndTheSettingsStand) {
    auto dlg = Make();
    ASSERT_TRUE(dlg->DeviceOpen());
    StatusLine& status = dlg->Status();
    EXPECT_EQ(status.DeviceState(), StatusLine::Device::Connected);
    EXPECT_EQ(status.DeviceText().toStdString(), "Mouse connected, sensor 3360");
    EXPECT_EQ(status.SettingsState(), StatusLine::Settings::Unchanged);
    EXPECT_FALSE(dlg->ApplyButton().Marked());

    // An edit on the button page (it writes the profile) and the rate slider (it does not).
    auto edited = [&] {
        dlg->UpdateStatus();
        return status.SettingsState() == StatusLine::Settings::Unapplied &&
               dlg->ApplyButton().Marked() && dlg->HasUnappliedEdits();
    };
    pFile->Key[0][2].dwFunID = 0;
    EXPECT_TRUE(edited());
    EXPECT_EQ(status.SettingsText().toStdString(), "Not applied yet");
    {
        test::MessageDialogAnswerer answers({IDCANCEL});
        dlg->CancelButton().click();
        EXPECT_EQ(answers.Messages(),
                  std::vector<std::string>{platform::ToUtf8(TextTable.tc_ask_discard)});
    }
    EXPECT_TRUE(dlg->isVisible());  // stayed, with the edit
    EXPECT_EQ(pFile->Key[0][2].dwFunID, 0u);

    test::MessageDialogAnswerer none;
    dlg->ApplyButton().click();
    ASSERT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }));
    test::ProcessEvents();
    EXPECT_EQ(status.SettingsState(), StatusLine::Settings::Applied);
    EXPECT_EQ(status.SettingsText().left(11).toStdString(), "Applied at ");
    EXPECT_FALSE(dlg->ApplyButton().Marked());

    // Back to what was applied is no change; a slider moved is one.
    pFile->Key[0][2].dwFunID = 0;
    dlg->UpdateStatus();
    EXPECT_EQ(status.SettingsState(), StatusLine::Settings::Applied);
    auto* adv = dynamic_cast<CAdvDlg*>(dlg->Pages().advancedEditor);
    ASSERT_NE(adv, nullptr);
    SliderThumb& thumb = adv->Slider(0).Thumb1();
    const std::span<const int> values = thumb.ValueTable();
    ASSERT_GE(values.size(), 2u);
    thumb.SetValue(values[0] == thumb.CurrentValue() ? values[1] : values[0], false);
    EXPECT_TRUE(edited());

    // An apply that fails says so until the settings change again.
    ASSERT_EQ(SimFailNext(100, SIM_FAIL_GET | SIM_FAIL_SET, 0), 1);
    {
        test::MessageBoxRecorder failureBox;
        dlg->ApplyButton().click();
        ASSERT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }, 10000));
        test::ProcessEvents();
    }
    ASSERT_EQ(SimFailNext(0, SIM_FAIL_GET | SIM_FAIL_SET, 0), 1);
    EXPECT_EQ(status.SettingsState(), StatusLine::Settings::Failed);
    EXPECT_EQ(status.SettingsText().left(16).toStdString(), "Apply failed at ");
    EXPECT_TRUE(dlg->ApplyButton().Marked());
    pFile->Key[0][3].dwFunID = 0;
    EXPECT_TRUE(edited());

    // Another profile chosen is not applied either, but cancel loses nothing by it.
    dlg->ApplyButton().click();
    ASSERT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }));
    test::ProcessEvents();
    EXPECT_EQ(status.SettingsState(), StatusLine::Settings::Applied);
    dlg->ProfileButton(3).click();
    EXPECT_TRUE(dlg->HasUnappliedChanges());
    EXPECT_FALSE(dlg->HasUnappliedEdits());
    EXPECT_EQ(status.SettingsState(), StatusLine::Settings::Unapplied);
    dlg->ProfileButton(0).click();
    EXPECT_FALSE(dlg->HasUnappliedChanges());

    // The mouse unplugged: the status says so as soon as the window hears of it.
    ASSERT_EQ(SimSetPlugged(0), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return !dlg->DeviceOpen(); }, 10000));
    EXPECT_EQ(status.DeviceState(), StatusLine::Device::Absent);
    EXPECT_EQ(status.DeviceText().toStdString(), "No mouse found");
    EXPECT_TRUE(none.Messages().empty());
}

TEST_F(MainWindowFlowTest, ApplyWritesTheMouseThroughTheProgressDialogAndSavesTheFiles) {
    auto dlg = Make();
    ASSERT_TRUE(dlg->DeviceOpen());
    dlg->ProfileButton(1).click();
    pFile->ReportRate = 0x500;
    dlg->RefreshPages();  // the pages store what they show before the apply
    bool sawProgress = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (platform::FindWindowByTitle(kProgressDialogTitle)) sawProgress = true;
    });
    poll.start(5);
    dlg->ApplyButton().click();
    poll.stop();
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }));
    EXPECT_TRUE(boxes_.boxes().empty());
    const SimMouseState mouse = Mouse();
    EXPECT_EQ(mouse.hasKey, 1);
    EXPECT_EQ(mouse.general[7] >> 4, 3);  // 500 Hz
    // The files: all profiles, and the current one's identity.
    EXPECT_EQ(std::filesystem::file_size(data_.path() / "pro.dct"), kProfileFileSize);
    EXPECT_EQ(LoadCurrentId(), dlg->SlotProfile(1)->Id);
}

TEST_F(MainWindowFlowTest, ApplyRefusesWithoutAMouseAndWithTwo) {
    auto dlg = Make();
    test::MessageDialogAnswerer answers({IDOK, IDOK});
    ASSERT_EQ(SimSetCount(2), 1);
    dlg->ApplyButton().click();
    dlg->Device().ClearHandle();
    dlg->ApplyButton().click();
    EXPECT_EQ(answers.Messages(), (std::vector<std::string>{"More than one mouse", "No mouse"}));
    EXPECT_EQ(Mouse().hasKey, 0);
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "pro.dct"));
}

// A message box handler that holds the worker inside "Update settings failed!" until released.
class HeldFailureBox {
  public:
    HeldFailureBox() {
        previous_ = platform::SetMessageBoxHandler(
            [this](const std::u16string& text, const std::u16string&, platform::MessageIcon) {
                shown_.set_value();
                released_.get_future().wait();
                texts.push_back(platform::ToUtf8(text));
            });
    }
    ~HeldFailureBox() { platform::SetMessageBoxHandler(previous_); }
    bool WaitShown() {
        return test::WaitUntil(
            [&] {
                return shownFuture_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            },
            5000);
    }
    void Release() {
        std::call_once(releasedOnce_, [this] { released_.set_value(); });
    }
    std::vector<std::string> texts;

  private:
    std::promise<void> shown_, released_;
    std::once_flag releasedOnce_;
    std::future<void> shownFuture_ = shown_.get_future();
    platform::MessageBoxHandler previous_;
};

TEST_F(MainWindowFlowTest, ClosingTheProgressEarlySavesAtOnceAndTheWorkerRunsAlone) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto dlg = Make();
    ASSERT_TRUE(dlg->DeviceOpen());
    ASSERT_EQ(SimFailNext(100, SIM_FAIL_GET | SIM_FAIL_SET, 0), 1);
    HeldFailureBox box;
    test::MessageDialogAnswerer answers({IDOK});
    const uint32_t applied = pFile->Id;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(box.WaitShown());
        // The worker waits in its failure box: the user closes the progress dialog.
        QWidget* progress = platform::FindWindowByTitle(kProgressDialogTitle);
        ASSERT_NE(progress, nullptr);
        static_cast<CProgressDlg*>(progress)->CloseButton().click();
    });
    dlg->ApplyButton().click();
    // The dialog ended: the files are saved although the worker still runs.
    EXPECT_TRUE(dlg->Worker().Running());
    EXPECT_TRUE(std::filesystem::exists(data_.path() / "pro.dct"));
    EXPECT_EQ(LoadCurrentId(), applied);
    // A second apply meanwhile is refused: never two workers on the device link.
    dlg->ApplyButton().click();
    ASSERT_EQ(answers.Messages().size(), 1u);
    EXPECT_NE(answers.Messages()[0].find("still being written"), std::string::npos);
    box.Release();
    EXPECT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }));
    EXPECT_EQ(box.texts, std::vector<std::string>{"   Update settings failed!      "});
}

TEST_F(MainWindowFlowTest, TheWorkerAppliesTheProfileAsItWasWhenApplyStarted) {
    auto dlg = Make();
    platform::FakeClock clock;  // no progress dialog to look for: the tries take no time
    platform::ScopedClock scoped(clock);
    ProfileData profile = *pFile;
    profile.ReportRate = 0x250;
    ASSERT_TRUE(dlg->Worker().Start(&dlg->Device(), profile, MacroList, nullptr));
    profile.ReportRate = 0x1000;  // an edit after the start
    pFile->ReportRate = 0x1000;
    EXPECT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }, 10000));
    EXPECT_EQ(Mouse().general[7] >> 4, 2);  // 250 Hz
}

TEST_F(MainWindowFlowTest, AWorkerEndedByWaitIsNotEndedAgainWhenTheNextRuns) {
    auto dlg = Make();
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    int done = 0;
    ASSERT_TRUE(dlg->Worker().Start(&dlg->Device(), *pFile, MacroList, [&](bool) { ++done; }));
    // The thread ends while this one handles no events; Wait then ends the worker at once and
    // the worker's own queued end is still on the way.
    for (int i = 0; i < 5000 && !log_.Contains("Apply Over"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dlg->Worker().Wait();
    EXPECT_EQ(done, 1);
    ASSERT_EQ(SimFailNext(100, SIM_FAIL_GET | SIM_FAIL_SET, 0), 1);
    HeldFailureBox box;
    // Should the earlier end be taken for the next worker's, the user-interface thread would
    // wait for a worker that waits for the user: the box is released after a while regardless.
    std::promise<void> checked;
    std::thread safety([&box, f = checked.get_future()] {
        f.wait_for(std::chrono::seconds(3));
        box.Release();
    });
    ASSERT_TRUE(dlg->Worker().Start(&dlg->Device(), *pFile, MacroList, [&](bool) { ++done; }));
    box.WaitShown();
    test::ProcessEvents();
    const bool stillRunning = dlg->Worker().Running();
    checked.set_value();
    safety.join();
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }));
    EXPECT_EQ(done, 2);
}

TEST_F(MainWindowFlowTest, DpiNotificationsShowInTheBalloon) {
    auto dlg = Make();
    ASSERT_TRUE(dlg->Tray().Exists());
    auto notify = [](int code, int kind, int x, int y) {
        return uintptr_t(code | kind << 12 | x << 16 | uint32_t(y) << 24);
    };
    const struct {
        uintptr_t wParam;
        const char* balloon;  // null: none
        bool stageWrong;
    } cases[] = {
        {notify(0x80, 1, 2, 2), "DPI  1000", false},
        {notify(0x80, 2, 10, 0), "DPI  4000", false},
        {notify(0x80, 3, 0, 20), "DPI  X:500  Y:16400", false},
        {notify(0x80, 2, 11, 0), nullptr, true},
        {notify(0x80, 1, 0, 10), nullptr, true},  // Y is checked although only X shows
        {notify(0x81, 1, 2, 2), nullptr, false},
        {notify(0x80, 6, 2, 2), nullptr, false},
        {notify(0x80, 0, 2, 2), nullptr, false},
    };
    for (const auto& c : cases) {
        const int before = dlg->Tray().BalloonCount();
        const size_t boxesBefore = boxes_.boxes().size();
        EXPECT_EQ(SendMessage(dlg.get(), kMsgDeviceEvent, c.wParam, 0), 1);
        EXPECT_EQ(dlg->Tray().BalloonCount(), before + (c.balloon ? 1 : 0)) << std::hex << c.wParam;
        if (c.balloon) {
            EXPECT_EQ(dlg->Tray().LastBalloon().toStdString(), c.balloon);
        }
        EXPECT_EQ(boxes_.boxes().size(), boxesBefore + (c.stageWrong ? 1 : 0));
        if (c.stageWrong) {
            EXPECT_EQ(boxes_.boxes().back(), (test::RecordedBox{"Stage wrong", "Velmar"}));
        }
    }
}

// A stream of bad reports while the first one's box is open: the box's own event loop sees the
// others come in, and none of them opens a box of its own.
TEST_F(MainWindowFlowTest, DeviceMessagesNeverStack) {
    auto dlg = Make();
    const uintptr_t badStage = uintptr_t(0x80 | 2 << 12 | 11 << 16);
    int shown = 0;
    platform::MessageBoxHandler previous = platform::SetMessageBoxHandler(
        [&](const std::u16string&, const std::u16string&, platform::MessageIcon) {
            if (++shown > 1) return;
            for (int i = 0; i < 200; ++i)
                SendMessage(dlg.get(), kMsgDeviceEvent, badStage, 0);
        });
    SendMessage(dlg.get(), kMsgDeviceEvent, badStage, 0);
    EXPECT_EQ(shown, 1);
    SendMessage(dlg.get(), kMsgDeviceEvent, badStage, 0);  // closed: the next one is told
    EXPECT_EQ(shown, 2);
    platform::SetMessageBoxHandler(std::move(previous));
    EXPECT_TRUE(log_.Contains("Not shown while another device message is open: Stage wrong"));
}

// A save that fails is told once, naming the file, the reason and what was kept; the status line
// does not call such an apply a success.
TEST_F(MainWindowFlowTest, ASaveThatFailsIsToldOnceWithWhatWasKept) {
    auto dlg = Make();
    ASSERT_TRUE(dlg->DeviceOpen());
    const std::u16string good = platform::DataFolder();
    // A file stands where the data folder's parent would be: nothing can be saved there.
    std::ofstream(data_.path() / "blocker") << "x";
    const std::u16string bad =
        platform::ToUtf16((data_.path() / "blocker" / "Velmar").string() + "/");
    platform::SetDataFolder(bad);
    pFile->Key[0][2].dwFunID = 0;
    auto apply = [&] {
        dlg->ApplyButton().click();
        EXPECT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }, 10000));
        test::ProcessEvents();
    };
    {
        test::MessageDialogAnswerer answers({IDOK, IDOK, IDOK});
        apply();
        const std::vector<std::string> told = answers.Messages();
        ASSERT_EQ(told.size(), 3u);
        const char* files[] = {"mac.dct", "pro.dct", "curid.dct"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(told[i].rfind(platform::ToUtf8(bad) + files[i] + " could not be saved: ", 0),
                      0u)
                << told[i];
            EXPECT_NE(told[i].find(": Not a directory. The mouse has the new settings"),
                      std::string::npos)
                << told[i];
        }
    }
    EXPECT_EQ(Mouse().hasKey, 1);
    EXPECT_EQ(dlg->Status().SettingsState(), StatusLine::Settings::Failed);
    EXPECT_NE(dlg->Status().SettingsText().indexOf("but not saved"), -1);
    EXPECT_TRUE(dlg->ApplyButton().Marked());
    {
        test::MessageDialogAnswerer answers;
        apply();  // failing again: told already
        EXPECT_TRUE(answers.Messages().empty());
    }
    platform::SetDataFolder(good);
    {
        test::MessageDialogAnswerer answers;
        apply();
        EXPECT_TRUE(answers.Messages().empty());
    }
    EXPECT_EQ(dlg->Status().SettingsState(), StatusLine::Settings::Applied);
    EXPECT_EQ(LoadProfiles().status, DataFileLoad::Status::Loaded);
    // Saved since: a new failure is told again, here a macro save outside an apply.
    platform::SetDataFolder(bad);
    {
        test::MessageDialogAnswerer answers({IDOK});
        EXPECT_FALSE(dlg->Pages().macroEditor->SaveMacroList());
        ASSERT_EQ(answers.Messages().size(), 1u);
        EXPECT_NE(answers.Messages()[0].find("mac.dct could not be saved: Not a directory. The "
                                             "file still holds what was saved before."),
                  std::string::npos)
            << answers.Messages()[0];
    }
    platform::SetDataFolder(good);
}

// A data file longer than its records, or cut inside one, is told when the window reads it.
TEST_F(MainWindowFlowTest, AnOversizedOrCutDataFileIsTold) {
    ASSERT_TRUE(std::filesystem::create_directories(data_.path()) ||
                std::filesystem::is_directory(data_.path()));
    {
        std::ofstream pro(data_.path() / "pro.dct", std::ios::binary);
        const std::string record(kProfileFileSize + 100, '\0');
        pro << record;
        std::ofstream mac(data_.path() / "mac.dct", std::ios::binary);
        mac << std::string(244 + 10, '\0');
    }
    test::MessageDialogAnswerer answers;
    auto dlg = Make();
    ASSERT_TRUE(test::WaitUntil([&] { return !answers.Messages().empty(); }));
    const std::string told = answers.Messages()[0];
    EXPECT_NE(told.find("pro.dct holds 74340 bytes, more than the 74240 of its records. The rest "
                        "is not read, and the next save leaves it out."),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("mac.dct holds 254 bytes, not a whole number of 244-byte records"),
              std::string::npos)
        << told;
    // Told once a run; and a later showing does not read mac.dct again (the macro page has
    // it): a mac.dct that became unreadable meanwhile is not looked at.
    std::filesystem::remove(data_.path() / "mac.dct");
    std::filesystem::create_directory(data_.path() / "mac.dct");
    dlg->hide();
    dlg->ShowCommand();
    test::ProcessEvents();
    EXPECT_EQ(answers.Messages().size(), 1u);
    std::filesystem::remove(data_.path() / "mac.dct");
}

// The macros come from mac.dct when the pages are set up, so that log-off writes back what was
// there and the buttons that name a macro keep it.
TEST_F(MainWindowFlowTest, TheMacrosAreReadWithThePages) {
    uint32_t storedId = 0;
    ASSERT_NO_FATAL_FAILURE(StoreOneMacro(&storedId));
    auto dlg = Make();
    // Read as the pages are set up, before the macro page itself is built.
    EXPECT_FALSE(dlg->PageBuilt(SettingsPage::Macro));
    ASSERT_EQ(MacroList.size(), 1u);
    EXPECT_EQ(MacroList[0]->Id, storedId);
    dlg->SessionEnding();
    EXPECT_EQ(LoadMacros().size, kMacroFileSize);
    ASSERT_EQ(MacroList.size(), 1u);
    // The window goes: the list is written once more, as the page does as it goes, and released.
    std::filesystem::remove(data_.path() / "mac.dct");
    ASSERT_FALSE(dlg->PageBuilt(SettingsPage::Macro));
    dlg.reset();
    EXPECT_TRUE(MacroList.empty());
    EXPECT_EQ(LoadMacros().size, kMacroFileSize);
    ASSERT_EQ(MacroList.size(), 1u);
    EXPECT_EQ(MacroList[0]->Id, storedId);
}

// The macro page of a window, the real one.
CMacroDlg& MacroPage(CVelmarDlg& dlg) {
    auto* page = dynamic_cast<CMacroDlg*>(dlg.Pages().macro.get());
    EXPECT_NE(page, nullptr);
    return *page;
}

// A new macro on the macro page, shown and selected there; gives its identity.
uint32_t ShowNewMacro(CVelmarDlg& dlg, const char16_t* name) {
    MacroRecord m{};
    EXPECT_TRUE(NewMacro(name, &m));
    m.Events[0].Set(true, 3, 0x04);
    m.Events[1].Set(false, 1, 0x04);
    EXPECT_TRUE(AddMacroCopy(&m));
    CMacroDlg& page = MacroPage(dlg);
    page.ReloadMacroList();
    dlg.SwitchPage(2);
    const int index = page.MacroListBox().count() - 1;
    page.MacroListBox().SetCurSel(index);
    SendMessage(&page, kMsgListSelChange, kMacroListId, index);
    EXPECT_EQ(page.CurrentIndex(), index);
    return m.Id;
}

void TypeCount(CMacroDlg& page, const QString& count) {
    page.CountField().selectAll();
    QTest::keyClicks(&page.CountField(), count);
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The record of identity id among the fixed-size records of a file image, or null.
template <typename Record>
std::unique_ptr<Record> RecordIn(const std::vector<uint8_t>& file, uint32_t id, size_t from = 0) {
    for (size_t at = from; at + sizeof(Record) <= file.size(); at += sizeof(Record)) {
        auto record = std::make_unique<Record>();
        std::memcpy(record.get(), file.data() + at, sizeof(Record));
        if (record->Id == id) return record;
    }
    return nullptr;
}

// A macro recorded, given a count and put on a button, then applied: ended at that moment
// without a goodbye, the program leaves a mac.dct that holds the macro the stored profile names,
// with the count the mouse got.
TEST_F(MainWindowFlowTest, AnAppliedMacroIsInTheMacroFileWithTheProfileThatNamesIt) {
    auto dlg = Make();
    ASSERT_TRUE(dlg->DeviceOpen());
    const uint32_t id = ShowNewMacro(*dlg, u"Rec");
    CMacroDlg& page = MacroPage(*dlg);
    page.RecordButton().click();
    ASSERT_TRUE(page.IsRecording());
    test::SendKey(dlg.get(), 48, Qt::Key_B, false);
    test::SendKey(dlg.get(), 48, Qt::Key_B, true);
    page.RecordButton().click();
    ASSERT_FALSE(page.IsRecording());
    TypeCount(page, QStringLiteral("7"));
    pFile->Key[0][4].dwFunID = kCatMacro << 24;
    pFile->Key[0][4].dwMacroID = id;
    dlg->RefreshPages();
    dlg->ApplyButton().click();
    ASSERT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }));

    const auto stored = RecordIn<MacroRecord>(FileBytes(data_.path() / "mac.dct"), id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->LoopCount, 7);
    EXPECT_EQ(MacroEventCount(*stored), 2);
    EXPECT_EQ(stored->Events[0].Key, VkToHid(0x42));
    const auto profile = RecordIn<ProfileData>(FileBytes(data_.path() / "pro.dct"), pFile->Id);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->Key[0][4].dwMacroID, id);
}

// What the macro page's fields hold but have not stored yet (the skinned buttons take no focus
// from them) is stored before anything reads the macros.
const char* g_exportPath = nullptr;
QString AnswerExportPath(QWidget*, ProfileFileDialogKind) {
    return QString::fromUtf8(g_exportPath);
}

TEST_F(MainWindowFlowTest, TheMacroPageStoresItsFieldsBeforeTheMacrosAreRead) {
    auto dlg = Make();
    const uint32_t id = ShowNewMacro(*dlg, u"Count");
    CMacroDlg& page = MacroPage(*dlg);
    const std::string exported = (data_.path() / "out.cjg").string();
    g_exportPath = exported.c_str();
    const ProfileFileAsker previous = SetProfileFileAsker(&AnswerExportPath);
    struct Case {
        const char* what;
        const char* count;
        std::function<void()> read;
    };
    const Case cases[] = {
        {"export", "4",
         [&] {
             pFile->Key[0][3].dwFunID = kCatMacro << 24;
             pFile->Key[0][3].dwMacroID = id;
             SendMessage(dlg.get(), kMsgMenuChoice, 1, 1);
             const auto inFile =
                 RecordIn<MacroRecord>(FileBytes(exported), id, sizeof(ProfileData));
             ASSERT_NE(inFile, nullptr);
             EXPECT_EQ(inFile->LoopCount, 4);
         }},
        {"page switch", "5", [&] { dlg->PageTab(0).click(); }},
        {"profile switch", "6", [&] { dlg->ProfileButton(3).click(); }},
        {"log-off", "8",
         [&] {
             dlg->SessionEnding();
             const auto inFile = RecordIn<MacroRecord>(FileBytes(data_.path() / "mac.dct"), id);
             ASSERT_NE(inFile, nullptr);
             EXPECT_EQ(inFile->LoopCount, 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->SwitchPage(2);
        TypeCount(page, QString::fromLatin1(c.count));
        c.read();
        EXPECT_EQ(FindMacro(id)->LoopCount, std::atoi(c.count));
    }
    SetProfileFileAsker(previous);
}

// A held key through the window: the repeats X sends without Qt's mark carry the time stamp of
// the press that follows them, and are left out.
TEST_F(MainWindowFlowTest, AHeldKeyIsRecordedOnceThroughTheWindow) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto dlg = Make();
    ShowNewMacro(*dlg, u"Held");
    CMacroDlg& page = MacroPage(*dlg);
    page.RecordButton().click();
    ASSERT_TRUE(page.IsRecording());
    const struct {
        uint32_t pause;
        bool release;
        ulong time;
        bool autoRepeat;
    } keys[] = {{0, false, 1000, false}, {500, true, 1500, false}, {0, false, 1500, false},
                {40, true, 1540, true},  {0, false, 1540, true},   {40, true, 1580, false},
                {0, false, 1580, false}, {20, true, 1600, false}};
    for (const auto& k : keys) {
        clock.Advance(k.pause);
        test::SendKey(dlg.get(), 30, Qt::Key_A, k.release, Qt::NoModifier, k.time, k.autoRepeat);
    }
    CListBoxEx& events = page.EventsListBox();
    ASSERT_TRUE(test::WaitUntil([&] { return events.count() == 3; }));
    EXPECT_EQ(events.ItemData(0), uint32_t(kEventPress) << 24 | 0x41);
    EXPECT_EQ(events.item(1)->text(), QStringLiteral("600 ms"));
    EXPECT_EQ(events.ItemData(2), uint32_t(kEventRelease) << 24 | 0x41);
    page.RecordButton().click();
}

// Where the simulated mouse sits, and another vendor's device, as the watch names them.
constexpr char kSimPath[] =
    "/sys/devices/virtual/misc/velmar-sim/0003:258A:1007.0001/hidraw/hidraw0";
constexpr char kOtherPath[] =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/0003:046D:C52B.0004/hidraw/hidraw2";

// The log lines of device events, in order.
std::vector<std::string> DeviceLogLines(const test::LogRecorder& log) {
    std::vector<std::string> lines;
    for (const std::string& e : log.entries())
        if (e == "Device IN" || e == "Device OUT") lines.push_back(e);
    return lines;
}

TEST_F(MainWindowFlowTest, UnplugAndPlugOfTheMouseReachTheWindow) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    // Without a tray host the balloon is a notification of the desktop's service.
    test::FakeSessionBus bus;
    ASSERT_TRUE(!bus.ok() || bus.ServeNotifications());
    for (const auto& [trayIcon, host] : {std::pair{1, true}, {3, true}, {1, false}}) {
        SCOPED_TRACE(testing::Message() << "TrayIcon " << trayIcon << (host ? "" : ", no host"));
        if (!host && !bus.ok()) continue;
        test::TrayHostScope scope(host);
        AppOptions.TrayIcon = trayIcon;
        auto dlg = Make();
        dlg->ShowCommand();
        ASSERT_TRUE(dlg->isVisible());
        ASSERT_TRUE(dlg->DeviceOpen());
        const int balloons = dlg->Tray().BalloonCount();
        const size_t logged = DeviceLogLines(log_).size();

        ASSERT_EQ(SimSetPlugged(0), 1);
        ASSERT_TRUE(test::WaitUntil([&] { return DeviceLogLines(log_).size() > logged; }, 10000));
        EXPECT_FALSE(dlg->DeviceOpen());
        // TrayIcon 1 hides the window into its tray; otherwise (also without a tray to bring it
        // back) it stays and the balloon tells.
        const bool hides = trayIcon == 1 && host;
        EXPECT_EQ(dlg->isVisible(), !hides);
        EXPECT_TRUE(test::WaitUntil(
            [&] { return dlg->Tray().BalloonCount() == balloons + (hides ? 0 : 1); }, 5000));
        if (!hides) {
            EXPECT_EQ(dlg->Tray().LastBalloon().toStdString(), "No mouse");
        }
        if (!host) {
            ASSERT_FALSE(bus.NotifyCalls().empty());
            EXPECT_EQ(bus.NotifyCalls().back().body, "No mouse");
        }

        const uint64_t slept = clock.SleptTotal();
        ASSERT_EQ(SimSetPlugged(1), 1);
        ASSERT_TRUE(test::WaitUntil([&] { return dlg->DeviceOpen(); }, 10000));
        EXPECT_EQ(clock.SleptTotal() - slept, 100u);  // found at the first try
        EXPECT_EQ(dlg->isVisible(), !hides);          // an arrival shows nothing
        const std::vector<std::string> lines = DeviceLogLines(log_);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + long(logged), lines.end()),
                  (std::vector<std::string>{"Device OUT", "Device IN"}));
    }
}

// With the event thread reading the mouse's reports, a removal closes the report handle under
// it and the arrival opens a new one: the DPI notifications come again.
TEST_F(MainWindowFlowTest, AfterAReplugTheMouseStillReportsItsDpi) {
    AppOptions.Pop = 1;
    auto dlg = Make();
    ASSERT_TRUE(dlg->DeviceOpen());
    ASSERT_EQ(SimSetPlugged(0), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return log_.Contains("Device OUT"); }, 10000));
    ASSERT_EQ(SimSetPlugged(1), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->DeviceOpen(); }, 10000));
    const uint8_t report[5] = {0x07, 0x80, 0x10, 0x02, 0x02};  // kind 1, stage 3
    ASSERT_EQ(SimInjectInput(report, 5), 1);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return dlg->Tray().LastBalloon() == QStringLiteral("DPI  1000"); }, 10000));
}

TEST_F(MainWindowFlowTest, OnlyTheMouseCountsAndAnArrivalTriesThreeTimes) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto dlg = Make();
    ASSERT_TRUE(dlg->DeviceOpen());
    auto deliver = [&](uint32_t event, const char* path) {
        CUSBDriver::OnDeviceEvent(&dlg->Device(), event, path);
        test::ProcessEvents();
    };
    // Another device goes: nothing happens.
    deliver(DBT_DEVICEREMOVECOMPLETE, kOtherPath);
    EXPECT_TRUE(DeviceLogLines(log_).empty());
    EXPECT_TRUE(dlg->DeviceOpen());
    // The mouse's vendor and product count in any letter case.
    std::string lower = kSimPath;
    lower.replace(lower.find("258A"), 4, "258a");
    deliver(DBT_DEVICEREMOVECOMPLETE, lower.c_str());
    EXPECT_EQ(DeviceLogLines(log_), std::vector<std::string>{"Device OUT"});
    EXPECT_FALSE(dlg->DeviceOpen());

    // An arrival of a mouse that FindDev refuses (another sensor than the configured one): three
    // tries 100 ms apart, then nothing more.
    ASSERT_EQ(SimSetSensorType(2), 1);
    const uint64_t slept = clock.SleptTotal(), sleeps = clock.SleepCount();
    deliver(DBT_DEVICEARRIVAL, kSimPath);
    EXPECT_EQ(clock.SleptTotal() - slept, 300u);
    EXPECT_EQ(clock.SleepCount() - sleeps, 3u);
    EXPECT_FALSE(dlg->DeviceOpen());
    EXPECT_EQ(DeviceLogLines(log_), (std::vector<std::string>{"Device OUT", "Device IN"}));
    ASSERT_EQ(SimReset(), 1);
    deliver(DBT_DEVICEARRIVAL, kOtherPath);
    EXPECT_FALSE(dlg->DeviceOpen());
    deliver(DBT_DEVICEARRIVAL, kSimPath);
    EXPECT_TRUE(dlg->DeviceOpen());
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(MainWindowFlowTest, AMouseWithAnotherSensorMovesEveryProfileToIt) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    AppOptions.AutoSw = 1;
    auto dlg = Make();
    AttachPages(*dlg);
    const ProfileData before = *dlg->SlotProfile(1);
    auto replug = [&] {
        CUSBDriver::OnDeviceEvent(&dlg->Device(), DBT_DEVICEREMOVECOMPLETE, kSimPath);
        CUSBDriver::OnDeviceEvent(&dlg->Device(), DBT_DEVICEARRIVAL, kSimPath);
        test::ProcessEvents();
        ASSERT_TRUE(dlg->DeviceOpen());
    };
    // The same sensor again: no profile changes, the pages are left alone.
    pFile->KeyMode = 2;
    replug();
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(pFile->KeyMode, 2);
    EXPECT_EQ(std::memcmp(dlg->SlotProfile(1), &before, sizeof before), 0);

    // Another sensor: every profile moves to it, in memory only; the pages lay out and show.
    ASSERT_EQ(SimSetSensorType(2), 1);  // 0x3050
    replug();
    EXPECT_EQ(AppOptions.Sensor, 0x3050);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dlg->SlotProfile(i)->Sensor, 0x3050) << i;
        EXPECT_EQ(dlg->SlotProfile(i)->KeyMode, 0) << i;
    }
    EXPECT_EQ(calls_,
              (std::vector<std::string>{"key.Layout", "key.Show", "adv.Layout", "adv.Show"}));
    EXPECT_EQ(keyPage_.shown, pFile);
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "pro.dct"));
    EXPECT_TRUE(log_.Contains("Init UI Layout for 0x3050"));
}

TEST_F(MainWindowFlowTest, DeviceChangesWaitForTheWorkerAndKeepTheirOrder) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto dlg = Make();
    ASSERT_TRUE(dlg->DeviceOpen());
    ASSERT_EQ(SimFailNext(100, SIM_FAIL_GET | SIM_FAIL_SET, 0), 1);
    HeldFailureBox box;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(box.WaitShown());
        // The worker holds the device link: a removal and an arrival come meanwhile.
        CUSBDriver::OnDeviceEvent(&dlg->Device(), DBT_DEVICEREMOVECOMPLETE, kSimPath);
        CUSBDriver::OnDeviceEvent(&dlg->Device(), DBT_DEVICEARRIVAL, kSimPath);
        test::ProcessEvents();
        QWidget* progress = platform::FindWindowByTitle(kProgressDialogTitle);
        ASSERT_NE(progress, nullptr);
        static_cast<CProgressDlg*>(progress)->CloseButton().click();
    });
    dlg->ApplyButton().click();
    ASSERT_TRUE(dlg->Worker().Running());
    test::ProcessEvents();
    EXPECT_TRUE(DeviceLogLines(log_).empty());
    EXPECT_TRUE(dlg->DeviceOpen());

    ASSERT_EQ(SimReset(), 1);  // the arrival finds the mouse working again
    box.Release();
    EXPECT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); }, 10000));
    EXPECT_EQ(DeviceLogLines(log_), (std::vector<std::string>{"Device OUT", "Device IN"}));
    EXPECT_TRUE(dlg->DeviceOpen());
    EXPECT_EQ(dlg->Tray().LastBalloon().toStdString(), "No mouse");
}

// Without a tray host, cancel (TrayIcon 1 or 3) and the window manager's close end the program
// as the quit command does: the modal loop ends at once and the current profile is saved. With
// a host, cancel only hides, and the program ends at the quit command that follows.
TEST_F(MainWindowFlowTest, WithoutATrayHostClosingEndsTheProgramAsQuitDoes) {
    test::FakeSessionBus bus;  // balloons stay off the desktop's bus
    const std::function<void(CVelmarDlg&)> quit = [](CVelmarDlg& dlg) {
        SendMessage(&dlg, WM_COMMAND, kCmdQuit, 0);
    };
    const std::function<void(CVelmarDlg&)> cancel = [](CVelmarDlg& dlg) {
        dlg.CancelButton().click();
    };
    const std::function<void(CVelmarDlg&)> windowClose = [](CVelmarDlg& dlg) { dlg.close(); };
    struct Case {
        const char* name;
        int trayIcon;
        bool host;
        const std::function<void(CVelmarDlg&)>& close;
        bool ends;
    };
    const Case cases[] = {
        {"quit command", 3, true, quit, true},
        {"cancel with a tray host", 3, true, cancel, false},
        {"cancel without a tray host", 3, false, cancel, true},
        {"cancel without a tray host, TrayIcon 1", 1, false, cancel, true},
        {"window manager's close without a tray host", 3, false, windowClose, true},
        {"window manager's close with a tray host", 3, true, windowClose, true},
    };
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TrayHostScope scope(c.host);
        AppOptions.TrayIcon = c.trayIcon;
        slot = (slot + 1) % 5;
        uint32_t chosen = 0;
        bool endedAtOnce = false;
        int result = -1;
        {
            CVelmarDlg dlg;
            QTimer::singleShot(0, &dlg, [&] {
                dlg.ProfileButton(slot).click();
                if (!dlg.isVisible() || !pFile) {  // ends the loop instead of leaving it waiting
                    ADD_FAILURE() << "the window did not show its profiles";
                    SendMessage(&dlg, WM_COMMAND, kCmdQuit, 0);
                    return;
                }
                chosen = pFile->Id;
                c.close(dlg);
                test::ProcessEvents();
                endedAtOnce = dlg.result() == IDCANCEL;
                if (!endedAtOnce) {  // hidden to the tray: the quit command ends it
                    EXPECT_FALSE(dlg.isVisible());
                    SendMessage(&dlg, WM_COMMAND, kCmdQuit, 0);
                }
            });
            result = dlg.DoModal();
        }
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(endedAtOnce, c.ends);
        EXPECT_NE(chosen, 0u);
        EXPECT_EQ(LoadCurrentId(), chosen);
    }
}

TEST_F(MainWindowFlowTest, LogOffSavesTheMacrosAndDestroyingSavesTheCurrentId) {
    uint32_t current = 0;
    {
        auto dlg = Make();
        MacroRecord macro{};
        ASSERT_TRUE(NewMacro(u"Combo", &macro));
        ASSERT_TRUE(AddMacroCopy(&macro));
        dlg->SessionEnding();
        EXPECT_EQ(std::filesystem::file_size(data_.path() / "mac.dct"), kMacroFileSize);
        dlg->ProfileButton(4).click();
        current = pFile->Id;
    }
    EXPECT_EQ(LoadCurrentId(), current);
    EXPECT_TRUE(ProfileList.empty());
    EXPECT_EQ(pFile, nullptr);
}

// A pro.dct or mac.dct that is there but cannot be read may hold the user's work: the user is
// told once, the window works on profiles in memory, and neither apply, log-off nor the window's
// end saves over the file (nor stores a current profile that pro.dct does not hold).
// Another program (velmarctl, a sync) saves the data files while the window is open: what it
// saved is shown, unless the window holds edits of its own, which are kept and told of once.
TEST_F(MainWindowFlowTest, ChangesOnDiskAreShownUnlessTheyWouldTakeTheUsersEdits) {
    WriteProfiles(5, 0x3360);
    auto dlg = Make();
    ASSERT_TRUE(dlg->DeviceOpen());
    const std::filesystem::path folder = data_.path();
    // Written as another program would: a new file renamed over the old, not through our saves.
    auto saveAsAnother = [&](const char* name, const std::vector<char>& bytes) {
        const std::filesystem::path temp = folder / (std::string(name) + ".other");
        std::ofstream(temp, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        std::filesystem::rename(temp, folder / name);
    };
    auto storedWithRate = [&](int slot, int32_t rate) {
        std::ifstream in(folder / "pro.dct", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::memcpy(
            bytes.data() + size_t(slot) * sizeof(ProfileData) + offsetof(ProfileData, ReportRate),
            &rate, sizeof rate);
        return bytes;
    };
    const uint32_t thirdId = dlg->SlotProfile(2)->Id;
    {
        test::MessageDialogAnswerer answers;
        saveAsAnother("pro.dct", storedWithRate(2, 0x250));
        std::vector<char> id(4);
        std::memcpy(id.data(), &thirdId, 4);
        saveAsAnother("curid.dct", id);
        EXPECT_TRUE(test::WaitUntil([&] { return dlg->CurrentProfileIndex() == 2; }, 5000));
        EXPECT_EQ(dlg->SlotProfile(2)->ReportRate, 0x250);
        EXPECT_TRUE(answers.Messages().empty());
    }
    EXPECT_EQ(dlg->Status().SettingsState(), StatusLine::Settings::Unchanged);
    EXPECT_EQ(dlg->Status().SettingsText().indexOf("Reloaded at "), 0)
        << dlg->Status().SettingsText().toStdString();

    // The window's own saves are not changes from elsewhere.
    ASSERT_TRUE(SaveProfiles());
    test::WaitUntil([] { return false; }, 400);  // past the watch's settling
    const auto entries = log_.entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "Read again after a change on disk"), 1);

    // An edit not applied yet stands over the next change, which is told once.
    pFile->Key[0][2].dwFunID = 0;
    {
        test::MessageDialogAnswerer answers({IDOK});
        saveAsAnother("pro.dct", storedWithRate(2, 0x1000));
        EXPECT_TRUE(test::WaitUntil([&] { return !answers.Messages().empty(); }, 5000));
        EXPECT_EQ(answers.Messages(),
                  std::vector<std::string>{platform::ToUtf8(TextTable.tc_files_changed_kept)});
        saveAsAnother("pro.dct", storedWithRate(2, 0x500));
        test::WaitUntil([] { return false; }, 400);  // past the watch's settling
        EXPECT_EQ(answers.Messages().size(), 1u);
    }
    EXPECT_EQ(pFile->Key[0][2].dwFunID, 0u);
    EXPECT_EQ(pFile->ReportRate, 0x250);
    EXPECT_TRUE(dlg->HasUnappliedEdits());
}

TEST_F(MainWindowFlowTest, UnreadableDataFilesAreToldOnceAndNeverSavedOver) {
    namespace fs = std::filesystem;
    for (const test::OddFile& odd : test::OddFiles()) {
        for (const std::string name : {"pro.dct", "mac.dct"}) {
            const std::string what = name + " is " + odd.kind;
            const bool profiles = name == "pro.dct";
            test::TempDir folder;
            platform::SetDataFolder(folder.folder());
            const fs::path at = folder.path() / name;
            odd.make(at);
            const std::string before = test::DescribePath(at);
            SimReset();
            {
                test::MessageDialogAnswerer answers;
                auto dlg = Make();
                ASSERT_TRUE(test::WaitUntil([&] { return !answers.Messages().empty(); })) << what;
                const std::string told = answers.Messages()[0];
                EXPECT_NE(told.find(profiles ? "stored profiles" : "stored macros"),
                          std::string::npos)
                    << what << ": " << told;
                EXPECT_NE(told.find(at.string()), std::string::npos) << what << ": " << told;
                EXPECT_NE(told.find(odd.reason), std::string::npos) << what << ": " << told;
                EXPECT_EQ(dlg->ProfilesReadOnly(), profiles) << what;
                for (int i = 0; i < 5; ++i)
                    EXPECT_NE(dlg->SlotProfile(i), nullptr) << what;

                // The profile in memory still reaches the mouse.
                dlg->ApplyButton().click();
                EXPECT_TRUE(test::WaitUntil([&] { return !dlg->Worker().Running(); })) << what;
                EXPECT_EQ(Mouse().hasKey, 1) << what;
                dlg->SessionEnding();
                dlg->hide();
                dlg->ShowCommand();
                test::ProcessEvents();
                EXPECT_EQ(answers.Messages().size(), 1u) << what;  // once a run
            }
            EXPECT_EQ(test::DescribePath(at), before) << what;
            EXPECT_EQ(fs::exists(folder.path() / "curid.dct"), !profiles) << what;
            if (!profiles) {
                EXPECT_TRUE(fs::is_regular_file(folder.path() / "pro.dct")) << what;
            }
            ResetProfileState();
            ResetMacroList();
        }
    }
}

}  // namespace
}  // namespace velmar
