#pragma once
// CVelmarApp: start-up and shut-down of the configurator. Start-up brings the process-wide
// state into being in a fixed order (paths, texts, options with the log and the sensor table,
// the default key table, the menu library, the skin check, the data folder, the single-instance
// guard) and then runs the main window as a modal dialog; shut-down releases the guard and
// closes the log. A QApplication must exist first.
#include <memory>
#include <string>
#include <vector>

#include "gui/platform/single_instance.h"

namespace velmar {

class CVelmarDlg;

class CVelmarApp {
  public:
    // How the last InitInstance ended.
    enum class Course { NotStarted, GaveUp, HandedOver, Ran };

    CVelmarApp();
    ~CVelmarApp();

    // The start-up sequence; returns false in every case (the program ends afterwards).
    bool InitInstance();
    // The shut-down steps; gives the program's exit status.
    int ExitInstance();
    // InitInstance, then ExitInstance.
    int Run();

    // The marker file skins/mak.skn must carry tc_title at byte 192 (UTF-16LE, case ignored).
    bool CheckSkinMarker();
    // Makes DataFolder: the local application-data folder + tc_appdata + '/'; creates it.
    void EnsureDataFolder();
    // The Windows version code; 0 here, where no Windows version applies.
    int GetWindowsVersionCode() const { return 0; }
    // Nothing to do: Qt is DPI-aware by itself.
    void EnableDpiAwareness() {}
    // The desktop's languages for the user interface, most wanted first (QLocale's list).
    static std::vector<std::string> DesktopLanguages();
    // Qt's own translations (its colour and file dialogs) in the text table's language.
    static void InstallQtTranslations(const std::string& language);

    Course LastCourse() const { return course_; }
    const platform::SingleInstanceGuard& Guard() const { return guard_; }
    CVelmarDlg* MainWindow() const { return mainWindow_; }

    static constexpr const char16_t* kDefaultMutexName = u"VELMAR_CALVORA_MUTEX";

  private:
    platform::SingleInstanceGuard guard_;
    CVelmarDlg* mainWindow_ = nullptr;
    Course course_ = Course::NotStarted;
};

// Qt set-up shared by the program and its tests: font substitutions, the dark palette, the GUI
// message box, no quitting when a last window closes (the main window hides to the tray).
void SetUpApplication();

}  // namespace velmar
