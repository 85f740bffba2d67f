#pragma once
// CMacroDlg, the macro page: the macro list on the left, the events of the selected macro next
// to it, and on the right the record button, the delays check box, the three loop modes with the
// repeat count, and the insert menu. The page edits MacroList in memory; every change reaches
// the macro at once, and mac.dct a moment later (a burst of edits is one write), at once when
// the main window asks (apply, export, log-off) and when the page goes away.
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "gui/controls/list_box.h"
#include "gui/controls/png_btn.h"
#include "gui/controls/skin_window.h"
#include "gui/pages/settings_pages.h"
#include "model/macro.h"

namespace velmar {

// Control identifiers of the page.
constexpr int kMacroListId = 261;
constexpr int kEventsListId = 262;
constexpr int kCountFieldId = 263;

// The kinds of the events list's items.
constexpr int kEventRelease = 2;
constexpr int kEventPress = 3;
constexpr int kEventDelay = 4;

// The insert menu's commands: the item kind in the high byte, what to insert in the low one.
constexpr uint32_t kInsertKeyPress = 0x3F3;
constexpr uint32_t kInsertKeyRelease = 0x2F3;
constexpr uint32_t kInsertDelay = 0x4F4;
constexpr uint32_t kInsertLeftPress = 0x3F0;
constexpr uint32_t kInsertLeftRelease = 0x2F0;
constexpr uint32_t kInsertRightPress = 0x3F1;
constexpr uint32_t kInsertRightRelease = 0x2F1;
constexpr uint32_t kInsertMiddlePress = 0x3F2;
constexpr uint32_t kInsertMiddleRelease = 0x2F2;

// mac.dct as the macro page reads and writes it, also while the page has not been built: read
// once when the pages are set up, written whenever asked, except when it was there but could not
// be read (it may hold the user's macros, so the list is never saved over it, not even once it
// can be read).
class MacroFile {
  public:
    // Reads mac.dct into the macro list.
    void Load();
    // Writes the macro list to mac.dct, telling whoever asked to be told. False when it was not
    // written: the save failed, or the file is kept.
    bool Save();
    void OnSaved(std::function<void(bool saved, int error)> report) { report_ = std::move(report); }

  private:
    bool kept_ = false;
    std::function<void(bool, int)> report_;
};

class CMacroDlg final : public SkinWindow, public MacroEditor {
  public:
    // With file, the page works on the macro list read through it; without, it reads mac.dct
    // itself.
    explicit CMacroDlg(QWidget* parent = nullptr, MacroFile* file = nullptr);
    // Writes the macro list to mac.dct and releases it.
    ~CMacroDlg() override;

    bool IsRecording() const override { return recording_; }
    // One key of a recording; 0 when it repeats the previous key event (or no recording runs),
    // else 1.
    int KeyEvent(uint32_t vk, uint32_t releaseFlag) override;
    void ReloadMacroList() override;
    void SetKeyPage(MacroAssignments* keyPage) override { keyPage_ = keyPage; }
    void CommitEdits() override;
    bool SaveMacroList() override;
    bool HasPendingSave() const override { return saveTimer_.isActive() || countEdited_; }
    void OnSaved(std::function<void(bool saved, int error)> report) override {
        file_->OnSaved(std::move(report));
    }
    int KeyEventAt(uint32_t vk, uint32_t releaseFlag, uint64_t timestamp, bool autoRepeat) override;

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void onCommand(QWidget* sender) override;

    // Shows a macro's settings, and with withEvents its events.
    void ShowMacro(const MacroRecord& macro, bool withEvents);
    // Stores the page's settings, and with withEvents the events list, into the macro being
    // edited: the selected one, or while recording the one the recording started in.
    void StoreMacro(bool withEvents);
    void ShowEvents(const MacroRecord& macro);
    // Drops leading delays and a leading release, joins neighbouring delays and repeated
    // presses or releases of one key.
    void TidyEvents();
    void StoreEvents(MacroRecord& macro);

    // The insert menu's choice (message 1143).
    void OnInsert(uint32_t command);

    int CurrentIndex() const { return currentIndex_; }
    CPngBtn& RecordButton() { return recordButton_; }
    CPngBtn& DelaysCheck() { return delaysCheck_; }
    // The radio of loop mode 0, 1 or 2.
    CPngBtn& LoopRadio(int mode) { return loopRadios_[static_cast<size_t>(mode)]; }
    CPngBtn& InsertButton() { return insertButton_; }
    CPngBtn& NewButton() { return newButton_; }
    CPngBtn& DeleteButton() { return deleteButton_; }
    CPngBtn& ModifyButton() { return modifyButton_; }
    CPngBtn& DeleteEventButton() { return deleteEventButton_; }
    QLineEdit& CountField() { return countField_; }
    CListBoxEx& MacroListBox() { return macroList_; }
    CListBoxEx& EventsListBox() { return eventsList_; }

  protected:
    void PaintOver(QPainter& painter) override;
    void OnLeftPress(const QPoint& pos) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnInitDialog();
    // The macro list changed: mac.dct is written once the edits pause.
    void MacrosChanged();
    // The macro last shown (the current index's), or null.
    MacroRecord* ShownMacro() const;
    // KeyEvent's rules for a key accepted at tick now.
    int AcceptKey(uint32_t vk, uint32_t releaseFlag, uint32_t now);
    // Records the release that waits for a press with its time stamp, if any.
    void FlushHeldRelease();
    // The macro the page edits (see StoreMacro), or null.
    MacroRecord* EditedMacro() const;
    void StoreMacroInto(MacroRecord* macro, bool withEvents);
    void StartRecording();
    void StopRecording();
    void SetRecordCaption(const std::u16string& text);
    void OnSelectMacro();
    void OnLoopRadio(int mode);
    void OnNewMacro();
    void OnDeleteMacro();
    void OnModifyEvent();
    void OnDeleteEvent();
    void OpenInsertMenu();
    // Asks for a key (single-key capture); 0 when the user gave none. withRightHand takes a
    // capture of only right-hand modifiers as that modifier key.
    uint32_t AskKey(bool withRightHand);
    // Asks for a pause in milliseconds; 0 when the user gave none or one the mouse cannot hold.
    int AskDelay();
    // Adds or inserts an event item.
    int AddEventItem(int kind, uint32_t value);
    void InsertEventItem(int index, int kind, uint32_t value);
    // Tells the user once per recording (or per edit) that something of theirs was not kept.
    void TellOnce(bool& told, const QString& text);

    QFont pageFont_;
    CPngBtn recordButton_;
    CPngBtn delaysCheck_;
    std::array<CPngBtn, 3> loopRadios_;
    CPngBtn insertButton_;
    CPngBtn newButton_, deleteButton_, modifyButton_, deleteEventButton_;
    QLineEdit countField_;
    CListBoxEx macroList_;
    CListBoxEx eventsList_;
    QWidget* macroViewport_ = nullptr;  // the macro list's, where its clicks arrive
    int x_ = 640;

    bool recording_ = false;
    uint32_t recordingId_ = 0;  // the macro the running recording writes into
    int currentIndex_ = -1;
    MacroAssignments* keyPage_ = nullptr;

    // The last key event a recording accepted; kept across recordings.
    struct PreviousKeyEvent {
        uint32_t vk = 0;
        uint32_t release = 0;
        uint32_t tick = 0;
        bool valid = false;
    } previous_;

    // A burst of changes is written to mac.dct as one, this long after the last of them.
    QTimer saveTimer_;
    // The page's own file when it was given none.
    MacroFile ownFile_;
    MacroFile* file_ = &ownFile_;
    // The count field holds typed text that is not stored yet.
    bool countEdited_ = false;

    // A release while recording waits a moment: when a press of the same key with the same
    // time stamp follows, both are one step of the key's auto-repeat and neither is recorded.
    struct HeldRelease {
        uint32_t vk = 0;
        uint32_t release = 0;
        uint64_t timestamp = 0;
        uint32_t tick = 0;  // when it came: the pause before it is measured from then
        bool valid = false;
    } held_;
    QTimer heldTimer_;

    // What the user was already told during the running recording or edit.
    bool toldNoCode_ = false;
    bool toldTooMany_ = false;
};

}  // namespace velmar
