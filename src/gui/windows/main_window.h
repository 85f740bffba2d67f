#pragma once
// CVelmarDlg, the program's one top-level window: a frameless skinned dialog with its page
// tabs, the four settings pages, five profile slots, window and command buttons, and the tray
// icon. Start-up runs it as a modal dialog; when it ends, the program ends. With OPT TrayIcon 1
// or 3, closing it only hides it to the tray, when the session has a tray host to show it. It
// follows the mouse coming and going and shows the DPI changes the mouse reports.
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QTimer>
#include <array>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/usb_driver.h"
#include "gui/controls/png_btn.h"
#include "gui/controls/skin_window.h"
#include "gui/pages/settings_pages.h"
#include "gui/platform/data_folder_watch.h"
#include "gui/windows/apply_worker.h"
#include "gui/windows/status_line.h"
#include "gui/windows/tray_icon.h"
#include "platform/message_box.h"

namespace velmar {

struct DataFileLoad;

class CVelmarDlg : public SkinDialog {
  public:
    explicit CVelmarDlg(QWidget* parent = nullptr);
    ~CVelmarDlg() override;

    // Starts decoding the window's background, the largest of its images, and its first page's on
    // worker threads, so that they are ready by the time the window builds itself.
    static void PreloadSkin();

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void onCommand(QWidget* sender) override;
    bool PreTranslateKey(const KeyMessage& key) override;

    // Brings the window up (menu command 24576, tray double-click, a second copy).
    void ShowCommand();
    void SwitchPage(int page);
    // Makes the slot whose profile has this identity current (slot 1 for 0 or an unknown one)
    // and shows it on the pages.
    void SelectProfileById(uint32_t id);
    // The key page and the advanced page show the current profile.
    void RefreshPages();
    // The apply button: checks, then the worker with the progress dialog, then the data files.
    void Apply();
    // Log-off or shut-down: the macros are saved and the log closed.
    void SessionEnding();

    int CurrentPage() const { return currentPage_; }
    int CurrentProfileIndex() const { return currentProfile_; }
    bool ShowAllowed() const { return showAllowed_ != 0; }
    // The profiles were prepared for the current showing of the window.
    bool ProfilesPrepared() const { return profilesPrepared_; }
    // The stored profiles could not be read: the window works on profiles in memory and does
    // not save them over the file.
    bool ProfilesReadOnly() const { return profilesReadOnly_; }

    // The visibility guard: while showing is not allowed, the window stays hidden. Showing a
    // hidden window prepares its profiles first.
    void setVisible(bool visible) override;

    TrayIcon& Tray() { return tray_; }
    CUSBDriver& Device() { return m_usb; }
    ApplyWorker& Worker() { return worker_; }
    // The pages, every one of them built.
    SettingsPages& Pages();
    // Whether a page has been built: the first one at once, the others after the first painting
    // or when needed.
    bool PageBuilt(SettingsPage page) const { return pages_.IsBuilt(page); }
    // The mouse is open: both of its collections.
    bool DeviceOpen() const;
    // The settings shown differ from those the mouse got at the last apply (or, before any
    // apply, from those stored): an edit, a restore, an import, another profile chosen.
    bool HasUnappliedChanges() const;
    // Of those, the edits of the current profile's settings (not the choice of the profile).
    bool HasUnappliedEdits() const;
    // Brings the status line and the apply button's mark up to date.
    void UpdateStatus();
    StatusLine& Status() { return status_; }
    CPngBtn& MinimiseButton() { return minButton_; }
    CPngBtn& ExitButton() { return exitButton_; }
    CPngBtn& ApplyButton() { return applyButton_; }
    CPngBtn& CancelButton() { return cancelButton_; }
    CPngBtn& RestoreButton() { return restoreButton_; }
    CPngBtn& PageTab(int i) { return pageTabs_[static_cast<size_t>(i)]; }
    CPngBtn& ProfileButton(int i) { return profileButtons_[static_cast<size_t>(i)]; }
    // The keyboard's way to the profile menu: a button without a face over the profile label.
    CPngBtn& ProfileMenuButton() { return profileMenuButton_; }
    // The profile on slot i (0-4), or null.
    ProfileData* SlotProfile(int i) const { return slots_[static_cast<size_t>(i)]; }

    // The area of the profile label that opens the profile menu.
    static QRect ProfileMenuArea() { return QRect(QPoint(135, 603), QPoint(208, 627)); }

  protected:
    void OnInitDialog() override;
    void PaintOver(QPainter& painter) override;
    void OnLeftPress(const QPoint& pos) override;
    void closeEvent(QCloseEvent* event) override;
    // Notes the window system's time stamp and Qt's repeat mark of a key for the key filter.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool BuildLayout();
    // Builds those of the pages that were left for later, keeping what the status compares.
    void BuildPages(std::initializer_list<SettingsPage> which);
    // The next page left for later, in idle time after the first painting.
    void BuildNextPage();
    void PrepareProfiles();
    // Tells the user, once a run, of a pro.dct or mac.dct that is there but cannot be read.
    void TellUnreadableDataFiles(const DataFileLoad& profiles, const DataFileLoad& macros);
    // At position (global), or without one where the mouse press took place.
    void OpenProfileMenu(const QPoint* position = nullptr);
    void OnProfileMenu(uintptr_t command);
    bool Recording() const;
    // A save of a data file (pro.dct, mac.dct, curid.dct) that failed is told once, with the
    // reason and what was kept, until a save of that file succeeds again.
    void NoteSave(const char* file, bool saved, int error);
    void TellSaveFailure(const std::string& file, int error, const std::u16string& kept);
    // Tells the failed saves of the apply that has ended, saying whether the mouse has them.
    void TellPendingSaveFailures();
    // Saves what waits to be saved while the window can still tell a failure (a user's exit).
    void FlushSaves();
    // The macro page stores what its fields hold, before anything reads the macros.
    void CommitMacroEdits();
    void OnExitOrCancel();
    // With edits not applied yet, asks whether to discard them: true to go on.
    bool MayDiscardChanges();
    // What an apply would send now: the current profile with what the pages show, and the
    // macros it names. Empty without a current profile.
    std::vector<uint8_t> SettingsSnapshot() const;
    bool HasUnappliedChanges(const std::vector<uint8_t>& now) const;
    // The current slot's settings, as now, differ from what the mouse was given or pro.dct held.
    bool DiffersFromBaseline(const std::vector<uint8_t>& now) const;
    void UpdateDeviceStatus();
    // Exit and cancel hide the window (TrayIcon 1 or 3) only where a tray host shows the icon
    // that brings it back; otherwise they end the program.
    bool HidesToTray() const;
    void OnRestore();
    void LayoutPagesForSensor();
    // Every stored profile as the window holds it, the current one with what the pages show.
    std::vector<uint8_t> ProfilesSnapshot() const;
    // The window holds edits that the data files lack: a profile edited or restored and not
    // applied, or macro edits waiting to be written.
    bool HasUnsavedEdits() const;
    // Another program changed data files (paths): without edits of the window's own the files
    // are read again and shown; with edits, those are kept and the user is told once.
    void OnDataFilesChanged(const std::vector<std::string>& paths);
    void TakeExternalChanges();
    std::string DataFilePath(const char* name) const;
    // The worker has ended: its result, then the device changes that waited for it.
    void AfterApply(bool applied, int slot, std::vector<uint8_t> sent);
    // The mouse's arrival or removal (WM_DEVICECHANGE, already filtered to the mouse's paths);
    // while an apply runs they wait for it.
    void OnDeviceChange(uint32_t event);
    void OnDeviceArrival();
    void OnDeviceRemoval();
    // The mouse's DPI notification (message 2027).
    void OnDpiNotification(uintptr_t wParam);
    // When the last search found the mouse but could not open it: tells the node, the reason and
    // the remedy instead of "no mouse" (always, or only when this failure was not told yet) and
    // gives true. False when there is no such failure to tell.
    bool TellOpenFailure(bool always);
    // A message caused by the mouse (a bad DPI report, a mouse that arrived out of reach):
    // never more than one at a time.
    void ShowDeviceMessage(const std::u16string& text, const std::u16string& title,
                           platform::MessageIcon icon);

    QImage icon_;
    TrayIcon tray_;
    CPngBtn minButton_, exitButton_, applyButton_, cancelButton_, restoreButton_;
    std::array<CPngBtn, 5> profileButtons_;
    std::array<ProfileData*, 5> slots_{};
    std::array<CPngBtn, 4> pageTabs_;
    CPngBtn profileMenuButton_;
    int showAllowed_ = 1;
    QFont windowFont_;
    int currentProfile_ = -1;
    int currentPage_ = 0;
    QIcon windowIcon_;
    bool profilesPrepared_ = false;
    bool profilesReadOnly_ = false;
    bool toldProfilesUnreadable_ = false, toldMacrosUnreadable_ = false;
    bool toldProfilesSize_ = false, toldMacrosSize_ = false;
    bool macroFileChecked_ = false;           // mac.dct's state was looked at by a showing
    std::set<std::string> toldSaveFailures_;  // the files whose failed save was told
    bool applying_ = false;                   // an apply and its saves are under way
    bool applySaveFailed_ = false;            // a save of the last apply failed
    std::vector<std::pair<std::string, int>> pendingSaveFailures_;  // to tell after the apply
    bool layoutBuilt_ = false;
    std::string toldOpenFailure_;  // the node and reason told last, so that it is told once
    CUSBDriver m_usb;
    // Declared after the device link it uses: it ends first.
    ApplyWorker worker_;
    std::deque<uint32_t> pendingDeviceChanges_;  // events that wait for the worker, in order
    // The key event the key filter is looking at: its time stamp (0: none) and repeat mark.
    uint64_t keyTimestamp_ = 0;
    bool keyAutoRepeat_ = false;
    SettingsPages pages_;
    StatusLine status_;
    // Per slot, what the settings were when they last reached the mouse or were read from
    // pro.dct; taken when the slot is first shown after that. The slot the mouse has.
    std::array<std::optional<std::vector<uint8_t>>, 5> baselines_;
    int appliedSlot_ = -1;
    // The last apply's result and when it ended (empty before any).
    StatusLine::Settings lastApply_ = StatusLine::Settings::Unchanged;
    QString lastApplyTime_;
    // What the apply that failed tried to send, and for which slot.
    std::vector<uint8_t> failedSnapshot_;
    int failedSlot_ = -1;
    // Changes of the data files by other programs: the watch, the changed files not taken yet
    // (they wait for an apply or a recording to end), whether the user was told that their
    // edits stand over such a change, and when the window last read them again.
    platform::DataFolderWatch dataWatch_;
    std::set<std::string> externalChanges_;
    QTimer externalRetry_;
    QTimer pageBuildTimer_;
    bool pageBuildStarted_ = false;
    bool toldExternalChange_ = false;
    QString reloadedAt_;
    // ProfilesSnapshot() when the window last read or wrote pro.dct.
    std::vector<uint8_t> storedProfiles_;
    QString loggedStatus_;
    bool deviceMessageOpen_ = false;  // the status line as the log last had it
    // Clicks, keys and wheel turns anywhere in the program bring the status up to date once
    // the event has been handled.
    QTimer statusTimer_;
    std::unique_ptr<QObject> interactionWatch_;
};

}  // namespace velmar
