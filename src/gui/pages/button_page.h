#pragma once
// CKeyDlg, the button page: a numbered button for each physical key of the mouse, whose caption
// is the key's function in the current key mode, the key mode selector, and the report rate and
// pointer panel on the right. A click on a key button opens the function menu; the choice
// becomes that key's assignment in the current key mode of the current profile. Every command
// and every slider change is written through to the current profile at once.
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <array>

#include "abi/menu_ex.h"
#include "gui/controls/png_btn.h"
#include "gui/controls/skin_window.h"
#include "gui/pages/rate_panel.h"
#include "gui/pages/settings_pages.h"
#include "model/function_menu.h"
#include "model/profile.h"

namespace velmar {

// A key slot's new assignment, sent straight to the page: wParam the key button (a CPngBtn*),
// lParam the KeyAssignment*.
constexpr uint32_t kMsgAssignKey = 1080;

// The page's key slots (the mouse has at most eight programmable keys).
constexpr int kKeySlots = kAssignableKeys;

// The function menu: fills items (zeroed first) and gives how many it holds. With mdsw the key
// mode switch is offered. Macros of the macro list that hold events follow in list order, as
// many as the table has room for; when more exist, the last macro item says how many more.
int FillFunctionMenu(MenuExItem (&items)[kMenuExMaxItems], bool mdsw);

// Where the function menu of a key button opens: below the button, or above it when a menu of
// menuItems items would reach below screenBottom (a y coordinate).
QPoint FunctionMenuPosition(const QRect& buttonOnScreen, int menuItems, int screenBottom);
// The bottom of the screen area under a button (global coordinates), as far as the program can
// know it: where it cannot (Wayland), no bottom at all.
int ScreenBottomBelow(const QRect& buttonOnScreen);

class CKeyDlg final : public SkinWindow, public ProfileEditor, public MacroAssignments {
  public:
    explicit CKeyDlg(QWidget* parent = nullptr);
    // Starts decoding the page's background on a worker thread of its own.
    static void PreloadSkin();
    ~CKeyDlg() override;

    // Rearranges the page for the configured sensor and sets every key of the current profile,
    // in all three key modes, back to the sensor's defaults.
    void LayoutForSensor() override;
    // Shows profile (null: the current one).
    void ShowProfile(ProfileData* profile) override;
    // Writes the selected key mode and the panel's settings into profile (null: nothing).
    void StoreToProfile(ProfileData* profile) override;
    void WriteControls(ProfileData& profile) override;
    // Keys that name a macro the macro list no longer holds get their default function back.
    void RemoveMissingMacros() override;

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void onCommand(QWidget* sender) override;

    // Selects key mode k (0 ... 2) on the page and in the current profile.
    void SelectKeyMode(int k);
    // Shows the functions of key mode k on the key buttons; a key whose assignment has no label
    // gets its default function back first.
    void ShowKeyTexts(int k);
    // Gives the key of button the assignment in the current key mode, unless it would take the
    // left click from the last key that has it.
    void AssignKey(CPngBtn* button, KeyAssignment assignment);
    // Opens the function menu for a key slot at a screen position.
    void ShowFunctionMenu(const QPoint& position, int slot);
    // The menu choice (message 1143): command code and key slot.
    void OnFunctionChoice(uint32_t code, intptr_t slot);

    CPngBtn& KeyButton(int slot) { return keyButtons_[static_cast<size_t>(slot)]; }
    CPngBtn& ModeButton(int k) { return modeButtons_[static_cast<size_t>(k)]; }
    RatePanel& Panel() { return panel_; }
    bool HasNumberImage(int n) const { return !numbers_[static_cast<size_t>(n - 1)].isNull(); }

  protected:
    void PaintOver(QPainter& painter) override;
    void OnLeftPress(const QPoint& pos) override;

  private:
    void OnInitDialog();
    int SlotOf(const QWidget* button) const;
    // The fire key's count, speed and key for assignment; false when the user gave none.
    bool AskFireKey(KeyAssignment& assignment);
    // A key combination from the capture dialog; false when the user gave none.
    bool AskKeyCombination(KeyAssignment& assignment);
    void ShowCaption(int slot, const KeyAssignment& assignment);

    std::array<QImage, kKeySlots> numbers_;
    std::array<CPngBtn, kKeySlots> keyButtons_;
    std::array<CPngBtn, 3> modeButtons_;
    QImage thumb_;
    QFont pageFont_;
    RatePanel panel_{this};
};

}  // namespace velmar
