#pragma once
// The four settings pages the main window owns, and what it asks of them. The pages edit the
// current profile and the macros; the main window tells them when the sensor or the current
// profile changed, asks them to store their controls before an apply, and routes keys to the
// macro page while it records.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "model/profile.h"

class QWidget;

namespace velmar {

// A page that shows and edits the current profile: the key page and the advanced page.
class ProfileEditor {
  public:
    virtual ~ProfileEditor() = default;
    // Rebuilds the controls for the configured sensor (button count, DPI list, key modes).
    virtual void LayoutForSensor() = 0;
    // Shows the profile in the controls.
    virtual void ShowProfile(ProfileData* profile) = 0;
    // Writes the controls into the profile.
    virtual void StoreToProfile(ProfileData* profile) = 0;
    // The same without any other effect (no log line): what the profile would hold, for
    // telling whether the settings shown differ from those applied.
    virtual void WriteControls(ProfileData& profile) = 0;
};

// The key page's side that the macro page needs: after a macro is deleted, assignments that
// name a macro which no longer exists are cleared.
class MacroAssignments {
  public:
    virtual ~MacroAssignments() = default;
    virtual void RemoveMissingMacros() = 0;
};

// The macro page as the main window sees it.
class MacroEditor {
  public:
    virtual ~MacroEditor() = default;
    // True while a macro is being recorded: the window then routes every key here and refuses
    // to switch pages, apply or close.
    virtual bool IsRecording() const = 0;
    // One key of the recording: a virtual key (right Ctrl, Alt and Shift as their own keys)
    // and 0x80 for a release, 0 for a press. 0 when the key was ignored as a repeat, else 1.
    virtual int KeyEvent(uint32_t vk, uint32_t releaseFlag) = 0;
    // The same key as the window system delivered it: its time stamp in milliseconds (0 when
    // unknown) and whether Qt marked it as an auto-repeat. A held key repeats as releases and
    // presses that share one time stamp, and only some of them carry the mark.
    virtual int KeyEventAt(uint32_t vk, uint32_t releaseFlag, uint64_t timestamp,
                           bool autoRepeat) = 0;
    // Reloads the macro list box from the macro list.
    virtual void ReloadMacroList() = 0;
    // The key page, whose assignments follow the macro list.
    virtual void SetKeyPage(MacroAssignments* keyPage) = 0;
    // Stores what the page's fields show but have not stored yet (a repeat count being typed),
    // so that whoever reads the macros next finds them: before an apply, an export or import,
    // a page or profile switch and the end of the session.
    virtual void CommitEdits() = 0;
    // Commits, then writes the macro list to mac.dct at once, with any write that was waiting.
    // False when it was not written: it failed, or mac.dct was there but could not be read when
    // the list was loaded (it is never saved over).
    virtual bool SaveMacroList() = 0;
    // True while the page holds edits that mac.dct does not have yet (a write waits for the
    // edits to pause, or a repeat count is being typed).
    virtual bool HasPendingSave() const = 0;
    // Called after every save of mac.dct the page tries, with whether it was written and, when
    // not, the errno. Never called while the page is being destroyed.
    virtual void OnSaved(std::function<void(bool saved, int error)> report) = 0;
};

// Which page.
enum class SettingsPage { Key, Macro, Advanced, Support };

// The pages as made for one main window. Each page is a child widget of the window; the
// editor pointers name the same objects seen through their interfaces, or are null while a
// page offers no such side. A page may be left to be built later: its widget and editor are
// then null, and what the window asks of it is done as the page would have done it.
class MacroFile;

struct SettingsPages {
    SettingsPages();
    SettingsPages(SettingsPages&&) noexcept;
    SettingsPages& operator=(SettingsPages&&) noexcept;
    ~SettingsPages();

    // mac.dct, read when the pages are set up; the macro page, once built, works through it.
    // Declared first, it goes last: the macro page saves through it as it goes.
    std::unique_ptr<MacroFile> macroFile;
    std::unique_ptr<QWidget> key, macro, advanced, support;
    ProfileEditor* keyEditor = nullptr;
    ProfileEditor* advancedEditor = nullptr;
    MacroAssignments* keyAssignments = nullptr;
    MacroEditor* macroEditor = nullptr;
    // The window the pages are children of.
    QWidget* parent = nullptr;
    // The pages left to be built later.
    bool macroLater = false, advancedLater = false, supportLater = false;

    bool IsBuilt(SettingsPage page) const;
    // The next page left for later, or null.
    std::optional<SettingsPage> NextToBuild() const;
    // Builds a page left for later, as it would have been at the start but without telling
    // again what its setting up told then, and shows it the current profile. True when it was
    // built now.
    bool Build(SettingsPage page);

    // What the window asks of the profile pages. A page left for later has shown nobody's edit
    // yet: it stores and writes nothing, and of a layout or a showing it has only what either
    // tells the user (a sensor without a layout, the profile's log line).
    void LayoutForSensor();
    void ShowProfile(ProfileData* profile);
    // Each page in turn lays itself out for the sensor and shows the profile.
    void LayOutAndShow(ProfileData* profile);
    // What the window asks of the macro page: a page not built yet has no edits of its own, and
    // the macro list is written through the file it would write it through.
    bool SaveMacroList();
    void OnMacrosSaved(std::function<void(bool saved, int error)> report);
    // The pages go: the macro list is written once more, as the macro page does when it goes,
    // and released.
    void Close();
    void StoreToProfile(ProfileData* profile);
    void WriteControls(ProfileData& profile) const;
};

// Makes the four pages as hidden children of parent, in the order key, macro, advanced,
// support, each at (38, 92) with size 912 x 500. With later, only the key page is built and the
// others are left for Build; what the others do while they are set up that anyone can see (the
// macro page reads mac.dct, the advanced page tells of a sensor without a layout) is done now
// all the same.
SettingsPages CreateSettingsPages(QWidget* parent, bool later = false);

}  // namespace velmar
