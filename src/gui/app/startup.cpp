#include "gui/app/startup.h"

#include <errno.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "config/options.h"
#include "gui/controls/skin_image.h"
#include "gui/dialogs/menu_library.h"
#include "gui/platform/first_paint.h"
#include "gui/platform/gui_message_box.h"
#include "gui/platform/message_event.h"
#include "gui/platform/quit_signals.h"
#include "gui/windows/main_window.h"
#include "gui/windows/tray_icon.h"
#include "model/profile.h"
#include "platform/clock.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "text/text_language.h"
#include "text/text_table.h"

namespace velmar {

CVelmarApp::CVelmarApp() = default;

CVelmarApp::~CVelmarApp() = default;

int CVelmarApp::Run() {
    InitInstance();
    return ExitInstance();
}

bool CVelmarApp::InitInstance() {
    course_ = Course::GaveUp;
    mainWindow_ = nullptr;
    platform::FirstPaintNotice painted;
    // The main window's background, the longest job before the window can show, decodes on a
    // worker from the start (a run that ends early waits for it at the end).
    CVelmarDlg::PreloadSkin();
    SetUpApplication();

    const std::u16string& exeFolder = platform::ExeFolder();
    const TextFileChoice texts = ChooseTextFile(exeFolder, LanguageSetting(), DesktopLanguages());
    LoadTextTable(texts.path);

    if (!LoadOptions()) {
        platform::ShowMessageBox(u"     Data Init failed.     ", u"Error",
                                 platform::MessageIcon::None);
        return false;
    }
    Log("Texts: %s (%s)", platform::ToUtf8(texts.path).c_str(), texts.language.c_str());
    InstallQtTranslations(texts.language);
    if (!texts.settingProblem.empty()) {
        const std::string message =
            "The Language setting is not followed: " + texts.settingProblem +
            ". The desktop's language applies.";
        Log("%s", message.c_str());
        platform::ShowMessageBox(platform::ToUtf16(message), u"Warning",
                                 platform::MessageIcon::Warning);
    }
    BuildDefaultKeyTable();

    const platform::LocalTimeValue now = platform::LocalTime();
    Log("--------------------------------------------------");
    Log("Launch %04d-%d-%d:%dH, App Ver=%s", now.year, now.month, now.day, now.hour,
        platform::ToUtf8(TextTable.tc_version).c_str());

    LoadMenuLibrary();
    if (!CheckSkinMarker()) return false;
    EnsureDataFolder();
    if (GetWindowsVersionCode() >= 5) EnableDpiAwareness();

    const std::u16string mutexName =
        TextTable.tc_mutex.empty() ? std::u16string(kDefaultMutexName) : TextTable.tc_mutex;
    guard_.Create(mutexName);
    if (guard_.AlreadyExisted()) {
        // Another copy runs: it shows its window as if its tray icon had been double-clicked.
        platform::SingleInstanceGuard::SendToFirstCopy(TextTable.tc_title, kMsgTrayNotify, 0,
                                                       WM_LBUTTONDBLCLK);
        course_ = Course::HandedOver;
        return false;
    }
    if (guard_.IsHeld()) guard_.Listen(TextTable.tc_title);

    course_ = Course::Ran;
    {
        CVelmarDlg dlg;
        mainWindow_ = &dlg;
        // A quit request by signal ends the program as the tray menu's quit does, also while a
        // dialog waits for an answer: the dialog is cancelled, so the exit saves always run.
        platform::QuitSignals quit([&dlg] {
            CloseMenu();
            platform::CancelModalDialogs();
            PostMessage(&dlg, WM_CLOSE, 0, 0);
        });
        painted.Watch(&dlg);
        dlg.DoModal();
        mainWindow_ = nullptr;
    }
    return false;
}

std::vector<std::string> CVelmarApp::DesktopLanguages() {
    std::vector<std::string> tags;
    for (const QString& tag : QLocale::system().uiLanguages())
        tags.push_back(tag.toStdString());
    return tags;
}

void CVelmarApp::InstallQtTranslations(const std::string& language) {
    // Qt's own dialogs (colour, file) speak the language of the text table, not the desktop's.
    static QTranslator qt;
    QCoreApplication::removeTranslator(&qt);
    if (language == kBaseTextLanguage) return;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qt.load(QLocale(QString::fromStdString(language)), QStringLiteral("qtbase"),
                QStringLiteral("_"), dir))
        QCoreApplication::installTranslator(&qt);
    else
        Log("No Qt translations for %s in %s", language.c_str(), dir.toUtf8().constData());
}

int CVelmarApp::ExitInstance() {
    CloseMenu();
    ClearSkinImages();
    guard_.Close();
    Log("Driver exit");
    LogClose();
    return 0;
}

bool CVelmarApp::CheckSkinMarker() {
    const std::string path = platform::ToUtf8(platform::ExeFolder()) + "skins/mak.skn";
    // A directory, FIFO or device in its place fails here at once, as a missing file does.
    const platform::FileRead file = platform::ReadFileHead(path, 520);
    if (!file.ok()) {
        Log("open skn file err");
        return false;
    }
    const char* buffer = file.bytes.data();
    const size_t got = file.bytes.size();
    // Without a title to look for, any marker that can be opened will do.
    if (TextTable.tc_title.empty()) return true;

    // The text at byte 192: UTF-16LE up to a zero or the end of what was read.
    std::u16string text;
    for (size_t at = 192; at + 1 < got; at += 2) {
        const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(buffer[at]) |
                                                 (static_cast<uint8_t>(buffer[at + 1]) << 8));
        if (c == 0) break;
        text += c;
    }
    const std::u16string& title = TextTable.tc_title;
    const bool fits = 192 + 2 * title.size() <= got;
    if (fits && text.size() >= title.size() &&
        platform::EqualsNoCase(std::u16string_view(text).substr(0, title.size()), title))
        return true;
    Log("Error: szText=%s, tc_t=%s", platform::ToUtf8(text).c_str(),
        platform::ToUtf8(title).c_str());
    return false;
}

void CVelmarApp::EnsureDataFolder() {
    const std::u16string base = platform::LocalAppDataFolder();
    // A name that is not one folder (a path separator, "..") would put the data elsewhere: it
    // counts as none.
    const std::u16string name =
        platform::IsSingleFolderName(TextTable.tc_appdata) ? TextTable.tc_appdata : u"";
    if (name.empty())
        platform::ShowMessageBox(u"Data folder is null", u"Tips", platform::MessageIcon::None);
    const std::u16string folder = base + u"/" + name + u"/";
    platform::SetDataFolder(folder);
    const std::string utf8 = platform::ToUtf8(folder);
    Log("Mk AppData=%s", utf8.c_str());

    // The local application-data folder always exists on Windows; a new Linux user may lack
    // ~/.local/share, so it is made first. The program's own folder is one level below.
    platform::CreateFolders(platform::ToUtf8(base));
    struct stat st {};
    if (::stat(utf8.c_str(), &st) == 0) return;
    if (::mkdir(utf8.c_str(), 0700) != 0) Log("CreateDirectory err=%d", errno);
}

}  // namespace velmar
