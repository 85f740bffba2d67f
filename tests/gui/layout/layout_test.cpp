// No text is cut: every window, page and dialog, in the states whose texts are longest, is
// rendered in each shipped language and in a pseudo-language that makes every text 40 % longer;
// any text the drawing had to cut fails the test with the language, the window, the text and
// where it stood. VELMAR_LAYOUT_SHOTS=DIR also saves every rendering there as a PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/options.h"
#include "config/sensors.h"
#include "device/apply.h"
#include "gui/controls/skin_text.h"
#include "gui/dialogs/fire_key_dialog.h"
#include "gui/dialogs/menu_library.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/pages/advanced_page.h"
#include "gui/pages/button_page.h"
#include "gui/pages/macro_page.h"
#include "gui/platform/virtual_keys.h"
#include "gui/support/gui_test_support.h"
#include "gui/windows/main_window.h"
#include "gui/windows/progress_dialog.h"
#include "model/function_menu.h"
#include "model/key_codes.h"
#include "model/macro.h"
#include "model/profile.h"
#include "platform/paths.h"
#include "support/test_support.h"
#include "text/text_table.h"

namespace velmar {
namespace {

// The program's own names, never translated or lengthened.
bool IsIdentityKey(std::string_view key) {
    return key == "tc_title" || key == "tc_mutex" || key == "tc_reg" || key == "tc_appdata" ||
           key == "tc_version";
}

// A text 40 % longer, its letters accented as translations tend to be, its %1 ... %9 kept:
// "Apply" becomes "[Àƥƥļý ·]".
std::u16string Lengthened(const std::u16string& text) {
    if (text.empty()) return text;
    static const std::map<char16_t, char16_t> accents = {
        {u'a', u'à'}, {u'e', u'è'}, {u'i', u'î'}, {u'o', u'ö'}, {u'u', u'ü'}, {u'c', u'ç'},
        {u'n', u'ñ'}, {u'y', u'ý'}, {u's', u'š'}, {u'z', u'ž'}, {u'l', u'ļ'}, {u'p', u'ƥ'},
        {u'A', u'À'}, {u'E', u'É'}, {u'I', u'Î'}, {u'O', u'Ö'}, {u'U', u'Ü'}, {u'C', u'Ç'},
        {u'N', u'Ñ'}, {u'T', u'Ť'}, {u'S', u'Š'}, {u'D', u'Ď'}, {u'K', u'Ķ'}, {u'L', u'Ĺ'}};
    std::u16string out = u"[";
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        const auto a = accents.find(c);
        out += a == accents.end() ? c : a->second;
    }
    const size_t target = static_cast<size_t>(std::ceil(text.size() * 1.4));
    const size_t padding = target > text.size() + 3 ? target - text.size() - 3 : 1;
    out += u' ';
    out += std::u16string(padding, u'\u00B7');
    out += u']';
    return out;
}

struct Language {
    std::string name;     // "en", "de", ..., "pseudo"
    std::u16string file;  // the text file loaded (the pseudo-language lengthens text.xml's)
    bool lengthen = false;
};

// Every text*.xml beside the program, and the pseudo-language made from text.xml.
std::vector<Language> Languages() {
    std::vector<Language> languages;
    for (const auto& entry : std::filesystem::directory_iterator(test::BinDir())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("text", 0) != 0 || entry.path().extension() != ".xml") continue;
        std::string code = name == "text.xml" ? "en" : name.substr(5, name.size() - 9);
        languages.push_back({code, entry.path().u16string(), false});
    }
    std::sort(languages.begin(), languages.end(),
              [](const Language& a, const Language& b) { return a.name < b.name; });
    languages.push_back({"pseudo", (test::BinDir() / "text.xml").u16string(), true});
    return languages;
}

void LoadLanguage(const Language& language) {
    LoadTextTable(language.file);
    if (!language.lengthen) return;
    for (const TextKeyInfo& key : TextKeys())
        if (!IsIdentityKey(key.name)) TextTable.*key.text = Lengthened(TextTable.*key.text);
}

struct Cut {
    std::string window;
    QString full, shown;
    QRect rect;
};

// Collects the texts cut while it lives, each with the window being rendered then.
class CutRecorder {
  public:
    CutRecorder() {
        previous_ = SetTextCutObserver(
            [this](const QString& full, const QString& shown, const QRect& rect) {
                for (const Cut& c : cuts_)
                    if (c.full == full && c.rect == rect) return;
                cuts_.push_back({window_.empty() ? "(a repaint between renderings)" : window_, full,
                                 shown, rect});
            });
    }
    ~CutRecorder() { SetTextCutObserver(std::move(previous_)); }
    CutRecorder(const CutRecorder&) = delete;
    CutRecorder& operator=(const CutRecorder&) = delete;

    // Renders widget (and its children) as the window named.
    void Render(const std::string& language, const std::string& window, QWidget* widget) {
        window_ = window;
        test::ProcessEvents();
        const QImage image = widget->grab().toImage();
        if (const char* dir = std::getenv("VELMAR_LAYOUT_SHOTS")) {
            QDir(QString::fromLocal8Bit(dir)).mkpath(".");
            image.save(QDir(QString::fromLocal8Bit(dir))
                           .filePath(QString::fromStdString(language + "_" + window + ".png")));
        }
        window_.clear();
    }
    const std::vector<Cut>& Cuts() const { return cuts_; }

  private:
    TextCutObserver previous_;
    std::string window_;
    std::vector<Cut> cuts_;
};

std::string Describe(const std::string& language, const std::vector<Cut>& cuts) {
    std::string out;
    for (const Cut& c : cuts)
        out += language + " / " + c.window + ": \"" + c.full.toStdString() + "\" shown as \"" +
               c.shown.toStdString() + "\" in " + std::to_string(c.rect.width()) + "x" +
               std::to_string(c.rect.height()) + " at (" + std::to_string(c.rect.x()) + ", " +
               std::to_string(c.rect.y()) + ")\n";
    return out;
}

class LayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadOptions());
        AppOptions.BtnTips = 1;
        AppOptions.TrayIcon = 0;
        setenv("VELMAR_DEVICE_LIB", "/nonexistent/libLowerdev.so", 1);
        platform::SetDataFolder(data_.folder());
        CMsgDlg::ResetPreviousKeyEvent();
        ASSERT_TRUE(LoadMenuLibrary());
    }
    void TearDown() override {
        CloseMenu();
        platform::SetDataFolder(u"");
        unsetenv("VELMAR_DEVICE_LIB");
        ResetSensorTable();
        MacroList.clear();
        ResetTextTable();
    }

    // The assignments with the longest captions: a key combination with two modifiers, a fire
    // key on a mouse button, a macro, and a single key.
    static void AssignLongest(ProfileData& profile) {
        KeyAssignment* keys = profile.Key[0];
        keys[0].dwFunID = kFunComboKey;
        keys[0].stCombo[0] = 0x03;  // left Ctrl and Shift
        keys[0].stCombo[1] = 'K';
        keys[0].stCombo[2] = 0;
        keys[1].dwFunID = kFunFireKey;
        keys[1].stFire[0] = 3;
        keys[1].stFire[1] = 20;
        keys[1].stFire[2] = 0xF4;  // a side button
        if (!MacroList.empty()) {
            keys[2].dwFunID = kFunMacro | (MacroList.front()->Id & 0xFFFFFF);
            keys[2].dwMacroID = MacroList.front()->Id;
        }
        keys[3].dwFunID = kFunSingleKey;
        keys[3].stCombo[0] = 0;
        keys[3].stCombo[1] = 0x2C;  // Print Screen
        keys[3].stCombo[2] = 0;
    }

    // Every window in language, recorded into cuts.
    void RenderEverything(const std::string& language, CutRecorder& cuts) {
        MacroList.clear();
        for (const char16_t* name : {u"Reload cancel", u"Rapid fire"}) {
            MacroRecord m;
            if (!NewMacro(name, &m)) continue;
            m.Events[0].Set(true, 5, 0x04);
            m.Events[1].Set(false, 1, 0x04);
            AddMacroCopy(&m);
        }
        CVelmarDlg main;
        main.Init();
        test::ProcessEvents();
        for (int page = 0; page < 4; ++page) {
            main.onCommand(&main.PageTab(page));
            cuts.Render(language, "main window page " + std::to_string(page + 1), &main);
        }

        // The button page with the longest assignments, for three and for two key modes.
        main.onCommand(&main.PageTab(0));
        if (pFile) {
            AssignLongest(*pFile);
            main.RefreshPages();
        }
        cuts.Render(language, "button page with long assignments", &main);
        if (auto* keyPage = dynamic_cast<CKeyDlg*>(main.Pages().key.get()); keyPage && pSensorCfg) {
            const SensorCfg saved = *pSensorCfg;
            pSensorCfg->ModeCount = 2;
            pSensorCfg->KeyCount = 5;
            keyPage->LayoutForSensor();
            cuts.Render(language, "button page with two modes", &main);
            *pSensorCfg = saved;
            keyPage->LayoutForSensor();
            if (pFile) {
                AssignLongest(*pFile);
                main.RefreshPages();
            }
            // The function menu open over it.
            keyPage->KeyButton(0).click();
            test::ProcessEvents();
            QWidget* menu = OpenMenuPopup(0);
            EXPECT_NE(menu, nullptr) << language << ": the function menu did not open";
            if (menu) cuts.Render(language, "function menu", menu);
            CloseMenu();
        }

        // The advanced page in each lighting mode, X and Y apart.
        if (auto* adv = dynamic_cast<CAdvDlg*>(main.Pages().advanced.get())) {
            main.onCommand(&main.PageTab(1));
            if (adv->XYCheck().isVisible()) adv->onCommand(&adv->XYCheck());
            for (int mode = 1; mode <= CLightingPanel::kModes; ++mode) {
                adv->onCommand(&adv->Lighting().ModeButton(mode));
                cuts.Render(language, "advanced page lighting mode " + std::to_string(mode), &main);
            }
        }

        // The macro page while it records.
        if (auto* macro = dynamic_cast<CMacroDlg*>(main.Pages().macro.get())) {
            main.onCommand(&main.PageTab(2));
            macro->MacroListBox().SetCurSel(0);
            SendMessage(macro, kMsgListSelChange, kMacroListId, 0);
            macro->RecordButton().click();
            cuts.Render(language, "macro page recording", &main);
            macro->RecordButton().click();
        }
        main.onCommand(&main.PageTab(0));

        // Each type of message dialog, the first with the longest messages it shows.
        const struct {
            int type;
            const std::u16string* message;
        } messages[] = {{1, &TextTable.tc_msg5},           {1, &TextTable.tc_ask_discard},
                        {1, &TextTable.tc_apply_busy},     {1, &TextTable.tc_profiles_unreadable},
                        {2, &TextTable.tc_macro_new_name}, {3, &TextTable.tc_macro_loop},
                        {4, &TextTable.tc_combo_tips}};
        int shown = 0;
        for (const auto& m : messages) {
            CMsgDlg dlg(&main);
            dlg.type = m.type;
            dlg.message = QString::fromStdU16String(*m.message);
            dlg.Init();
            dlg.show();
            if (m.type == 4) {
                dlg.OnKeyEvent(VK_LCONTROL, 0);
                dlg.OnKeyEvent(VK_LSHIFT, 0);
                dlg.OnKeyEvent('S', 0);
            }
            cuts.Render(language, "message dialog " + std::to_string(++shown), &dlg);
            dlg.done(IDCANCEL);
        }

        // The fire key dialog with the forward button chosen.
        {
            CFirekeyDlg fire(&main);
            fire.Init();
            fire.show();
            SendMessage(&fire, kMsgMenuChoice, 5, 0);
            cuts.Render(language, "fire key dialog", &fire);
            fire.done(IDCANCEL);
        }

        // The apply progress.
        {
            CProgressDlg progress(&main);
            PrepareForApply(progress);
            progress.Init();
            progress.show();
            cuts.Render(language, "apply progress", &progress);
            progress.done(IDCANCEL);
        }
        main.done(IDCANCEL);
    }

    test::SkinFixture skin_;
    test::TempDir data_;
    test::MessageBoxRecorder boxes_;
    test::TrayHostScope trayHost_{false};
    test::MessageDialogAnswerer answers_;
};

TEST(PseudoLanguage, LengthensByFortyPercentAndKeepsPlaceholders) {
    const struct {
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {u"Apply", u"[Àƥƥļý \u00B7]"},
        {u"", u""},
        {u"Applied at %1", u"[Àƥƥļîèd àt %1 \u00B7\u00B7\u00B7]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lengthened(c.text), c.expected);
    const std::u16string longText(100, u'x');
    EXPECT_GE(Lengthened(longText).size(), 140u);
}

TEST_F(LayoutTest, NoTextIsCutInAnyLanguage) {
    const std::vector<Language> languages = Languages();
    ASSERT_GE(languages.size(), 3u);  // English, German, the pseudo-language
    for (const Language& language : languages) {
        LoadLanguage(language);
        ASSERT_FALSE(TextTable.tc_ok.empty()) << language.name;
        CutRecorder cuts;
        RenderEverything(language.name, cuts);
        EXPECT_TRUE(cuts.Cuts().empty()) << Describe(language.name, cuts.Cuts());
    }
}

}  // namespace
}  // namespace velmar
