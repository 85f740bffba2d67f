// Export and import of profile files from the main window's profile menu: the file dialogs'
// set-up, the choice handed to the profile-file store, every message, and the pages and macro
// list brought up to date after an import.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>

#include "config/options.h"
#include "gui/dialogs/menu_library.h"
#include "gui/support/gui_test_support.h"
#include "gui/windows/main_window.h"
#include "gui/windows/profile_file_dialogs.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "store/profile_files.h"
#include "support/test_support.h"
#include "text/text_table.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

TEST(ProfileFileDialogs, SetUpForProfileFiles) {
    for (ProfileFileDialogKind kind : {ProfileFileDialogKind::Save, ProfileFileDialogKind::Open}) {
        const bool save = kind == ProfileFileDialogKind::Save;
        SCOPED_TRACE(save ? "save" : "open");
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        SetUpProfileFileDialog(dialog, kind);
        EXPECT_EQ(dialog.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog.fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("cjg(*.cjg)")});
        EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("cjg"));
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QStringLiteral("*.cjg"));
    }
}

// The file dialogs' answers, one per question, and the questions asked.
std::deque<QString> g_answers;
std::vector<ProfileFileDialogKind> g_asked;

QString AnswerFromList(QWidget*, ProfileFileDialogKind kind) {
    g_asked.push_back(kind);
    if (g_answers.empty()) return {};
    QString answer = g_answers.front();
    g_answers.pop_front();
    return answer;
}

class RecordingProfilePage : public ProfileEditor {
  public:
    void LayoutForSensor() override {}
    void ShowProfile(ProfileData* p) override { shown.push_back(p); }
    void StoreToProfile(ProfileData*) override {}
    void WriteControls(ProfileData&) override {}
    std::vector<ProfileData*> shown;
};

class RecordingMacroPage : public MacroEditor {
  public:
    bool IsRecording() const override { return false; }
    int KeyEvent(uint32_t, uint32_t) override { return 0; }
    int KeyEventAt(uint32_t, uint32_t, uint64_t, bool) override { return 0; }
    void ReloadMacroList() override { ++reloads; }
    void SetKeyPage(MacroAssignments*) override {}
    void CommitEdits() override { commits.push_back(reloads); }
    void OnSaved(std::function<void(bool, int)>) override {}
    bool HasPendingSave() const override { return false; }
    bool SaveMacroList() override {
        CommitEdits();
        return true;
    }
    int reloads = 0;
    std::vector<int> commits;  // the reloads made when each commit came
};

MacroRecord Macro(uint32_t id, const char16_t* name, uint8_t key) {
    MacroRecord m{};
    m.Magic = kMacroMagic;
    m.Id = id;
    m.LoopCount = 1;
    SetFieldText(m.Name, name);
    m.Events[0].Set(true, 2, key);
    m.Events[1].Set(false, 3, key);
    return m;
}

std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

class ProfileMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("VELMAR_DEVICE_LIB", "/nonexistent/libLowerdev.so", 1);
        // The shipped cfg.ini: new profiles carry a sensor the mouse knows, as imports must.
        ASSERT_TRUE(LoadOptions());
        AppOptions.TrayIcon = 0;
        AppOptions.Suwnd = 1;
        BuildDefaultKeyTable();
        platform::SetDataFolder(data_.folder());
        g_answers.clear();
        g_asked.clear();
        previousAsker_ = SetProfileFileAsker(&AnswerFromList);
        dlg_ = std::make_unique<CVelmarDlg>();
        dlg_->Init();
        test::ProcessEvents();
        dlg_->Pages().keyEditor = &keyPage_;
        dlg_->Pages().advancedEditor = &advPage_;
        dlg_->Pages().macroEditor = &macroPage_;
        ASSERT_NE(pFile, nullptr);
        SetFieldText(pFile->Name, u"Here");
    }
    void TearDown() override {
        dlg_.reset();
        SetProfileFileAsker(previousAsker_);
        unsetenv("VELMAR_DEVICE_LIB");
        platform::SetDataFolder(u"");
        CloseMenu();
        TextTable = {};
        ResetProfileState();
        ResetMacroList();
    }
    // Chooses the profile menu's command with the file dialog answering path (empty: cancelled);
    // gives the messages shown.
    std::vector<std::string> Choose(uintptr_t command, const std::string& path) {
        g_answers.push_back(QString::fromStdString(path));
        test::MessageDialogAnswerer answers({IDOK});
        SendMessage(dlg_.get(), kMsgMenuChoice, command, 1);
        EXPECT_TRUE(g_answers.empty());
        return answers.Messages();
    }
    std::string Path(const std::string& name) const { return (files_.path() / name).string(); }
    static void AddMacro(const MacroRecord& m) {
        MacroList.push_back(std::make_unique<MacroRecord>(m));
    }
    static void NameMacro(ProfileData& p, int mode, int key, uint32_t id) {
        p.Key[mode][key].dwFunID = 0x05000000;
        p.Key[mode][key].dwMacroID = id;
    }

    test::CoreStateGuard core_;
    test::TempDir data_, files_;
    test::SkinFixture skin_;
    test::MessageBoxRecorder boxes_;
    ProfileFileAsker previousAsker_ = nullptr;
    std::unique_ptr<CVelmarDlg> dlg_;
    RecordingProfilePage keyPage_, advPage_;
    RecordingMacroPage macroPage_;
};

TEST_F(ProfileMenuTest, ExportWritesTheCurrentProfileToTheChosenFile) {
    AddMacro(Macro(0x77, u"Jump", 0x2C));
    NameMacro(*pFile, 0, 4, 0x77);

    EXPECT_TRUE(Choose(1, "").empty());  // cancelled: nothing
    EXPECT_TRUE(fs::is_empty(files_.path()));

    // A name typed without an extension gets one.
    EXPECT_TRUE(Choose(1, Path("travel")).empty());
    const std::vector<uint8_t> expected = ProfileFileImage(*pFile, MacroList);
    const std::string written = files_.Read("travel.cjg");
    EXPECT_EQ(written, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(written.size(), 3808u);

    EXPECT_EQ(Choose(1, Path("no/such/folder/x.cjg")),
              std::vector<std::string>{"Create profile failed."});
    EXPECT_EQ(g_asked, std::vector<ProfileFileDialogKind>(3, ProfileFileDialogKind::Save));
    EXPECT_TRUE(keyPage_.shown.empty());
}

// Nine buttons name nine macros: eight fit, and the user hears which one did not.
TEST_F(ProfileMenuTest, ExportNamesTheMacrosThatFoundNoSlot) {
    for (uint32_t i = 0; i < 9; ++i) {
        const std::u16string name = u"Macro " + std::u16string(1, char16_t(u'1' + i));
        AddMacro(Macro(0x100 + i, name.c_str(), uint8_t(4 + i)));
        NameMacro(*pFile, int(i / 5), int(i % 5), 0x100 + i);
    }
    EXPECT_EQ(Choose(1, Path("nine.cjg")),
              std::vector<std::string>{"The profile file has no room for these macros: Macro 9"});
    EXPECT_EQ(files_.Read("nine.cjg").size(), 3808u);
}

TEST_F(ProfileMenuTest, ImportFailuresTellWhyAndChangeNothing) {
    ProfileData wrong = *pFile;
    wrong.Magic = 0x12345678;
    files_.Write("wrong.cjg", Bytes(&wrong, sizeof wrong));
    files_.Write("empty.cjg", "");
    AddMacro(Macro(0x77, u"Jump", 0x2C));
    const std::string before = Bytes(pFile, sizeof *pFile);

    struct Case {
        std::string file, message;
    } cases[] = {
        {"", ""},  // cancelled
        {"missing.cjg", "Open macro file failed: No such file or directory"},
        {"empty.cjg", "Open profile failed. (the file is empty)"},
        {"wrong.cjg", "This is not a valid profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::string> messages = Choose(2, c.file.empty() ? "" : Path(c.file));
        EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.message});
        EXPECT_EQ(Bytes(pFile, sizeof *pFile), before);
        EXPECT_EQ(MacroList.size(), 1u);
    }
    EXPECT_EQ(g_asked, std::vector<ProfileFileDialogKind>(4, ProfileFileDialogKind::Open));
    EXPECT_TRUE(keyPage_.shown.empty());
    EXPECT_TRUE(advPage_.shown.empty());
    EXPECT_EQ(macroPage_.reloads, 0);
}

// A file from another computer, whose macro differs from the one here under the same identity:
// the macro comes in under a fresh identity, the macro page reloads its list, the pages show the
// imported profile, which keeps the identity of the profile it replaced. The same file again
// finds its macro and adds nothing.
TEST_F(ProfileMenuTest, ImportReplacesTheCurrentProfileAndRefreshesThePages) {
    AddMacro(Macro(0x77, u"Jump", 0x2C));
    ProfileData far = *pFile;
    far.Id = 0x5A5A5A;
    SetFieldText(far.Name, u"From afar");
    far.DPI[1].X = 3200;
    NameMacro(far, 1, 3, 0x77);
    MacroListType farMacros;
    farMacros.push_back(std::make_unique<MacroRecord>(Macro(0x77, u"Crouch", 0x1D)));
    const std::vector<uint8_t> image = ProfileFileImage(far, farMacros);
    files_.Write("far.cjg", std::string(image.begin(), image.end()));

    const uint32_t ownId = pFile->Id;
    ProfileData* const current = pFile;
    EXPECT_TRUE(Choose(2, Path("far")).empty());  // found without its extension
    ASSERT_EQ(pFile, current);
    ASSERT_EQ(MacroList.size(), 2u);
    const uint32_t fresh = MacroList[1]->Id;
    EXPECT_NE(fresh, 0x77u);
    EXPECT_EQ(FieldText(MacroList[1]->Name), u"Crouch");
    ProfileData expected = far;
    expected.Id = ownId;
    expected.Key[1][3].dwMacroID = fresh;
    EXPECT_EQ(Bytes(pFile, sizeof *pFile), Bytes(&expected, sizeof expected));
    EXPECT_EQ(macroPage_.reloads, 1);
    // The macro page stored its fields before the import replaced its list.
    EXPECT_EQ(macroPage_.commits, std::vector<int>{0});
    EXPECT_EQ(keyPage_.shown, std::vector<ProfileData*>{current});
    EXPECT_EQ(advPage_.shown, std::vector<ProfileData*>{current});

    // Exported here and imported again: its macro is found.
    EXPECT_TRUE(Choose(1, Path("back.cjg")).empty());
    EXPECT_TRUE(Choose(2, Path("back.cjg")).empty());
    EXPECT_EQ(MacroList.size(), 2u);
    EXPECT_EQ(macroPage_.reloads, 1);
    EXPECT_EQ(keyPage_.shown.size(), 2u);
    EXPECT_EQ(Bytes(pFile, sizeof *pFile), Bytes(&expected, sizeof expected));
}

TEST_F(ProfileMenuTest, WithoutACurrentProfileNothingIsAsked) {
    pFile = nullptr;
    SendMessage(dlg_.get(), kMsgMenuChoice, 1, 1);
    SendMessage(dlg_.get(), kMsgMenuChoice, 2, 1);
    EXPECT_TRUE(g_asked.empty());
    SendMessage(dlg_.get(), kMsgMenuChoice, 3, 1);  // no such command
    EXPECT_TRUE(g_asked.empty());
}

}  // namespace
}  // namespace velmar
