// Start-up and shut-down: the failure paths, the skin marker, the launch line, the data folder
// and the single-instance hand-over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>

#include "config/options.h"
#include "gui/app/startup.h"
#include "gui/platform/window_registry.h"
#include "gui/support/gui_test_support.h"
#include "gui/support/shipped_colours.h"
#include "gui/windows/main_window.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "support/odd_files.h"
#include "text/text_table.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

TEST(ShippedColours, TheTestCopyMatchesTheShippedCfgIni) {
    test::CoreStateGuard guard;
    platform::SetExeFolder(platform::ToUtf16(test::BinDir().string()));
    ASSERT_TRUE(LoadOptions());
    OptionsRecord shipped = AppOptions;
    AppOptions = {};
    test::UseShippedTextColours();
    EXPECT_EQ(AppOptions.Txt_clr, shipped.Txt_clr);
    EXPECT_EQ(AppOptions.Btn_txt_clr_nr, shipped.Btn_txt_clr_nr);
    EXPECT_EQ(AppOptions.Btn_txt_clr_ov, shipped.Btn_txt_clr_ov);
    EXPECT_EQ(AppOptions.Btn_txt_clr_dn, shipped.Btn_txt_clr_dn);
    EXPECT_EQ(AppOptions.Menu_txt_clr_nr, shipped.Menu_txt_clr_nr);
    EXPECT_EQ(AppOptions.Menu_txt_clr_ov, shipped.Menu_txt_clr_ov);
    EXPECT_EQ(AppOptions.Menu_txt_clr_dn, shipped.Menu_txt_clr_dn);
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A marker file: 520 bytes with text at byte 192 in UTF-16LE.
std::string Marker(const std::u16string& text, size_t size = 520) {
    std::string data(size, '\0');
    for (size_t i = 0; i < text.size() && 193 + 2 * i < size; ++i) {
        data[192 + 2 * i] = static_cast<char>(text[i] & 0xFF);
        data[193 + 2 * i] = static_cast<char>(text[i] >> 8);
    }
    return data;
}

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime_ = qEnvironmentVariable("XDG_RUNTIME_DIR");
        dataHome_ = qEnvironmentVariable("XDG_DATA_HOME");
        qputenv("XDG_RUNTIME_DIR", (state_.dir().path() / "run").c_str());
        qputenv("XDG_DATA_HOME", (state_.dir().path() / "share").c_str());
        fs::create_directories(state_.dir().path() / "run");
        exe_ = state_.dir().path() / "exe";
        fs::create_directories(exe_ / "skins");
        std::string cfg = Read(test::BinDir() / "cfg.ini");
        cfg.replace(cfg.find("Debug=0"), 7, "Debug=1");  // log lines to the recorder
        WriteFile("cfg.ini", cfg);
        fs::copy_file(test::BinDir() / "text.xml", exe_ / "text.xml");
        WriteFile("skins/mak.skn", Read(test::BinDir() / "skins/mak.skn"));
        platform::SetExeFolder(platform::ToUtf16(exe_.string() + "/"));
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", runtime_.toUtf8());
        qputenv("XDG_DATA_HOME", dataHome_.toUtf8());
        ResetTextTable();
    }
    void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(exe_ / name, std::ios::binary) << content;
    }
    // The whole skin, for a run that opens the main window.
    void LinkSkins() {
        fs::remove_all(exe_ / "skins");
        fs::create_directory_symlink(test::BinDir() / "skins", exe_ / "skins");
    }

    test::CoreStateGuard state_;
    test::MessageBoxRecorder boxes_;
    test::LogRecorder log_;
    fs::path exe_;
    QString runtime_, dataHome_;
};

TEST_F(StartupTest, UnknownSensorInCfgIniEndsWithDataInitFailed) {
    std::string cfg = Read(exe_ / "cfg.ini");
    cfg.replace(cfg.find("Sensor=13152"), 12, "Sensor=4660");
    WriteFile("cfg.ini", cfg);
    CVelmarApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.LastCourse(), CVelmarApp::Course::GaveUp);
    const auto boxes = boxes_.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), (test::RecordedBox{"     Data Init failed.     ", "Error"}));
    EXPECT_EQ(boxes_.icons().back(), platform::MessageIcon::None);  // a plain box
    EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(StartupTest, MissingOrForeignMarkerEndsWithoutAMessageBox) {
    struct Case {
        const char* name;
        std::string marker;  // empty: no file
        const char* logged;
    };
    const Case cases[] = {
        {"missing", "", "open skn file err"},
        {"other product", Marker(u"Other"), "Error: szText=Other, tc_t=Velmar"},
        {"too short", Marker(u"Velmar", 200), "Error: szText="},
    };
    for (const Case& c : cases) {
        fs::remove(exe_ / "skins/mak.skn");
        if (!c.marker.empty()) WriteFile("skins/mak.skn", c.marker);
        CVelmarApp app;
        EXPECT_FALSE(app.InitInstance()) << c.name;
        EXPECT_EQ(app.LastCourse(), CVelmarApp::Course::GaveUp) << c.name;
        EXPECT_TRUE(log_.Contains(c.logged)) << c.name;
        app.ExitInstance();
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(StartupTest, MarkerComparesTheTitleWithoutRegardToCase) {
    CVelmarApp app;
    TextTable.tc_title = u"Velmar";
    WriteFile("skins/mak.skn", Marker(u"VELMAR Skin"));
    EXPECT_TRUE(app.CheckSkinMarker());
    WriteFile("skins/mak.skn", Marker(u"Velmor"));
    EXPECT_FALSE(app.CheckSkinMarker());
    TextTable.tc_title.clear();  // an empty title matches any marker that opens
    EXPECT_TRUE(app.CheckSkinMarker());
    WriteFile("skins/mak.skn", "short");  // also one that ends before the title's place
    EXPECT_TRUE(app.CheckSkinMarker());
}

// Whatever stands in the marker's place fails the check at once, as a missing marker does: no
// hang on a FIFO, no exception on a directory.
TEST_F(StartupTest, AMarkerThatCannotBeReadFailsTheCheck) {
    LogInit(1);
    TextTable.tc_title = u"Velmar";
    const fs::path marker = exe_ / "skins/mak.skn";
    for (const test::OddFile& odd : test::OddFiles()) {
        fs::remove(marker);
        odd.make(marker);
        CVelmarApp app;
        auto check = std::async(std::launch::async, [&app] { return app.CheckSkinMarker(); });
        if (check.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Give a reader that blocks on the FIFO its end of file, so that the test can end.
            close(open(marker.c_str(), O_RDWR | O_NONBLOCK));
            ADD_FAILURE() << odd.kind << ": the check blocked";
        }
        EXPECT_FALSE(check.get()) << odd.kind;
        EXPECT_TRUE(log_.Contains("open skn file err")) << odd.kind;
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

// The data folder's name from the texts must be one folder inside the local application-data
// folder: any other counts as none, with the same notice.
TEST_F(StartupTest, ADataFolderNameThatIsNoSingleFolderCountsAsNone) {
    const fs::path root = state_.dir().path() / "home" / "user" / "share";
    qputenv("XDG_DATA_HOME", root.c_str());
    for (const char16_t* name : {u"", u"../../x", u"..", u"a/b", u"/abs", u"a\\b"}) {
        TextTable.tc_appdata = name;
        CVelmarApp app;
        app.EnsureDataFolder();
        const std::string what = platform::ToUtf8(name);
        EXPECT_EQ(platform::DataFolder(), platform::ToUtf16(root.string() + "//")) << what;
        ASSERT_FALSE(boxes_.boxes().empty()) << what;
        EXPECT_EQ(boxes_.boxes().back(), (test::RecordedBox{"Data folder is null", "Tips"}))
            << what;
        std::set<std::string> made;
        for (const auto& e : fs::recursive_directory_iterator(state_.dir().path() / "home"))
            made.insert(e.path().string());
        EXPECT_EQ(made, (std::set<std::string>{(state_.dir().path() / "home/user").string(),
                                               root.string()}))
            << what;
    }
    TextTable.tc_appdata = u"Velmar";
    CVelmarApp app;
    app.EnsureDataFolder();
    EXPECT_EQ(platform::DataFolder(), platform::ToUtf16((root / "Velmar").string() + "/"));
    EXPECT_TRUE(fs::is_directory(root / "Velmar"));
}

TEST_F(StartupTest, LaunchLineDataFolderAndShutDown) {
    LinkSkins();
    platform::FakeClock clock({2026, 3, 7, 9, 41, 5, 0, 6});
    platform::ScopedClock scoped(clock);
    CVelmarApp app;
    QTimer::singleShot(100, [] { platform::PostToWindowByTitle(u"Velmar", WM_CLOSE, 0, 0); });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.LastCourse(), CVelmarApp::Course::Ran);
    EXPECT_TRUE(log_.Contains("--------------------------------------------------"));
    EXPECT_TRUE(log_.Contains("Launch 2026-3-7:9H, App Ver="));
    const fs::path data = state_.dir().path() / "share" / platform::ToUtf8(TextTable.tc_appdata);
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(platform::DataFolder(), platform::ToUtf16(data.string() + "/"));
    EXPECT_TRUE(log_.Contains("Mk AppData=" + data.string() + "/"));
    EXPECT_TRUE(boxes_.boxes().empty());
    app.ExitInstance();
    EXPECT_TRUE(log_.Contains("Driver exit"));
}

// A user's own cfg.ini is laid over the shipped one for that user alone: with TrayIcon=1 in one
// user's file the window starts hidden in the tray for that user, while another user without a
// file of their own gets the shipped TrayIcon=3 and a window that shows. Neither file is written.
TEST_F(StartupTest, AUsersOwnCfgIniChangesTheRunForThatUserOnly) {
    LinkSkins();
    test::TrayHostScope host(true);
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const fs::path alice = state_.dir().path() / "alice", bob = state_.dir().path() / "bob";
    fs::create_directories(alice / "velmar");
    const std::string mine = "[OPT]\nTrayIcon=1\n";
    std::ofstream(alice / "velmar/cfg.ini") << mine;
    const std::string shipped = Read(exe_ / "cfg.ini");
    struct Run {
        fs::path config;
        bool shown;
    };
    for (const Run& run : {Run{alice, false}, Run{bob, true}}) {
        qputenv("XDG_CONFIG_HOME", run.config.c_str());
        std::optional<bool> visible;
        bool tray = false;
        CVelmarApp app;
        QTimer::singleShot(100, [&] {
            if (CVelmarDlg* window = app.MainWindow()) {
                visible = window->isVisible();
                tray = window->Tray().Exists();
            }
            platform::PostToWindowByTitle(u"Velmar", WM_CLOSE, 0, 0);
        });
        app.InitInstance();
        EXPECT_EQ(app.LastCourse(), CVelmarApp::Course::Ran) << run.config;
        EXPECT_EQ(visible, run.shown) << run.config;
        EXPECT_TRUE(tray) << run.config;
        app.ExitInstance();
    }
    qputenv("XDG_CONFIG_HOME", configHome);
    EXPECT_EQ(Read(exe_ / "cfg.ini"), shipped);
    EXPECT_EQ(Read(alice / "velmar/cfg.ini"), mine);
    EXPECT_FALSE(fs::exists(bob));
    EXPECT_TRUE(boxes_.boxes().empty());
}

// The user's Language setting chooses the texts and Qt's own dialogs' language over the desktop's;
// one that cannot be followed is told, and the desktop's language (English here) applies.
TEST_F(StartupTest, TheLanguageSettingChoosesTheTextsAndQtsOwnDialogsFollow) {
    LinkSkins();
    fs::copy_file(test::BinDir() / "text.de.xml", exe_ / "text.de.xml");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const fs::path home = state_.dir().path() / "home";
    fs::create_directories(home / "velmar");
    qputenv("XDG_CONFIG_HOME", home.c_str());
    const QString basicColours = QStringLiteral("&Basic colors");
    struct Run {
        std::string setting;
        std::u16string apply;  // the Apply button's text
        bool qtGerman;         // Qt's colour dialog speaks German
        size_t boxes;
    } runs[] = {{"de", u"Anwenden", true, 0},
                {"fr", u"Apply", false, 1},     // not shipped in this folder
                {"../de", u"Apply", false, 1},  // no language: never a path
                {"", u"Apply", false, 0}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.setting);
        std::ofstream(home / "velmar/cfg.ini") << "[OPT]\nLanguage=" << run.setting << "\n";
        const size_t before = boxes_.boxes().size();
        CVelmarApp app;
        QTimer::singleShot(0, [] { platform::PostToWindowByTitle(u"Velmar", WM_CLOSE, 0, 0); });
        app.InitInstance();
        EXPECT_EQ(app.LastCourse(), CVelmarApp::Course::Ran);
        EXPECT_EQ(TextTable.tc_apply, run.apply);
        EXPECT_EQ(QCoreApplication::translate("QColorDialog", "&Basic colors") != basicColours,
                  run.qtGerman);
        const std::vector<test::RecordedBox> boxes = boxes_.boxes();
        ASSERT_EQ(boxes.size() - before, run.boxes);
        if (run.boxes) {
            EXPECT_EQ(boxes.back().title, "Warning");
            EXPECT_NE(boxes.back().text.find(run.setting), std::string::npos) << boxes.back().text;
        }
        app.ExitInstance();
    }
    qputenv("XDG_CONFIG_HOME", configHome);
    CVelmarApp::InstallQtTranslations("en");
}

TEST_F(StartupTest, FirstPaintIsReportedAndAQuitSignalEndsTheRunThroughShutDown) {
    LinkSkins();
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    qputenv("VELMAR_PAINTED_FD", QByteArray::number(sockets[1]));
    // Whoever started the program asks it to quit once it has painted, as a session does.
    QSocketNotifier painted(sockets[0], QSocketNotifier::Read);
    std::string got;
    QObject::connect(&painted, &QSocketNotifier::activated, [&] {
        char byte;
        if (read(sockets[0], &byte, 1) == 1) {
            got += byte;
            raise(SIGTERM);
        }
    });
    // A safety net: a signal that found no handler is ignored, a run that never ends is closed.
    signal(SIGTERM, SIG_IGN);
    bool closedByTimer = false;
    QTimer::singleShot(10000, [&] {
        closedByTimer = true;
        platform::PostToWindowByTitle(u"Velmar", WM_CLOSE, 0, 0);
    });
    CVelmarApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.LastCourse(), CVelmarApp::Course::Ran);
    EXPECT_EQ(got, "P");
    EXPECT_FALSE(closedByTimer);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(log_.Contains("Driver exit"));
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("VELMAR_PAINTED_FD"));
    signal(SIGTERM, SIG_DFL);
    close(sockets[0]);
}

TEST_F(StartupTest, SecondCopyBringsTheFirstWindowUpAndEnds) {
    LoadTextTable(platform::ExeFolder() + u"text.xml");
    const std::u16string mutex =
        TextTable.tc_mutex.empty() ? u"VELMAR_CALVORA_MUTEX" : TextTable.tc_mutex;
    // The first copy: its lock, its socket, its window.
    platform::SingleInstanceGuard first;
    ASSERT_TRUE(first.Create(mutex));
    ASSERT_TRUE(first.Listen(TextTable.tc_title));
    test::RecordingWindow window;
    platform::RegisterTopLevelWindow(&window, TextTable.tc_title);

    CVelmarApp second;
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(second.LastCourse(), CVelmarApp::Course::HandedOver);
    EXPECT_EQ(second.MainWindow(), nullptr);
    EXPECT_TRUE(test::WaitUntil([&] { return !window.messages.empty(); }));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0], (test::Received{kMsgTrayNotify, 0, WM_LBUTTONDBLCLK}));
    second.ExitInstance();
    platform::UnregisterTopLevelWindow(&window);
}

TEST_F(StartupTest, EmptyMutexTextFallsBackToTheDefaultName) {
    std::string xml = Read(exe_ / "text.xml");
    const size_t at = xml.find("tc_mutex");
    ASSERT_NE(at, std::string::npos);
    const size_t open = xml.find('>', at) + 1, close = xml.find('<', open);
    xml.erase(open, close - open);
    WriteFile("text.xml", xml);
    platform::SingleInstanceGuard first;
    ASSERT_TRUE(first.Create(u"VELMAR_CALVORA_MUTEX"));
    CVelmarApp second;
    second.InitInstance();
    EXPECT_EQ(second.LastCourse(), CVelmarApp::Course::HandedOver);
    second.ExitInstance();
}

}  // namespace
}  // namespace velmar
