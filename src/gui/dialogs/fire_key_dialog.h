#pragma once
// The fire key dialog: a key, or one of seven mouse functions, that the mouse repeats count
// times at a given speed while the button is held. The button page runs it modally and, after
// IDOK, reads key, speed and count into the assignment's stFire. Every opening starts with the
// key "A", speed 5 and count 1.
#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "gui/controls/png_btn.h"
#include "gui/controls/skin_window.h"

class QLineEdit;

namespace velmar {

// The value of a speed or count field: the whole text must be decimal digits naming a number in
// min ... max. Anything else (empty, a sign, blanks, letters, a number too large for any type)
// gives nothing.
std::optional<uint8_t> FireFieldValue(const QString& text, unsigned min, unsigned max);

class CFirekeyDlg : public SkinDialog {
  public:
    explicit CFirekeyDlg(QWidget* parent);
    ~CFirekeyDlg() override;

    // The result, meaningful after IDOK. Key values 0xF0 ... 0xF6 are the mouse functions of the
    // key menu, every other value a virtual-key code.
    uint8_t key = 65;
    uint8_t speed = 0;
    uint8_t count = 0;

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void onCommand(QWidget* sender) override;

    // The key menu's layout value, passed to the menu library as it stands.
    static constexpr int kKeyMenuLayout = 99;
    // The key menu's command that asks for a key press instead of a listed function.
    static constexpr uint32_t kCaptureCommand = 8;

    CPngBtn& CloseButton() { return closeButton_; }
    CPngBtn& OkButton() { return okButton_; }
    CPngBtn& CancelButton() { return cancelButton_; }
    CPngBtn& KeyButton() { return keyButton_; }
    QLineEdit* SpeedField() const { return speedField_.get(); }
    QLineEdit* CountField() const { return countField_.get(); }

  protected:
    void OnInitDialog() override;
    void PaintOver(QPainter& painter) override;
    void OnLeftPress(const QPoint& pos) override;

  private:
    void OnOk();
    void OpenKeyMenu();
    void OnKeyMenuChoice(uintptr_t command);
    void CaptureKey();
    std::unique_ptr<QLineEdit> MakeField(int id, const QRect& rect, const QString& text);

    QImage logo_;
    CPngBtn closeButton_;
    CPngBtn okButton_;
    CPngBtn cancelButton_;
    CPngBtn keyButton_;
    std::unique_ptr<QLineEdit> speedField_;
    std::unique_ptr<QLineEdit> countField_;
    QFont textFont_;
    QFont fieldFont_;
};

}  // namespace velmar
