#pragma once
// The program's skinned message box and small input box: a message with OK and cancel (type 1),
// a text input (2), a number input (3), and the capture of a key combination or of one key (4).
// The caller sets the type and message, runs it modally and reads the result members.
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "gui/controls/png_btn.h"
#include "gui/controls/skin_window.h"

class QLineEdit;

namespace velmar {

class CMsgDlg : public SkinDialog {
  public:
    explicit CMsgDlg(QWidget* parent);
    ~CMsgDlg() override;

    // Set by the caller before running.
    int type = -1;
    QString title = QStringLiteral("Tips");
    QString message;
    bool singleKey = false;  // type 4: capture one key only

    // Results.
    QString inputText;         // type 2
    int number = 0;            // type 3
    uint8_t keyCombo[4] = {};  // type 4: modifier byte, key 1, key 2, 0
    // The key combination as the caller reads it: modifiers | key 1 << 8 | key 2 << 16.
    uint32_t KeyComboValue() const;

    // One key event of the capture (message 1034): virtual key and 0x80 for a release. 1, or 0
    // for an event equal to the previous one, which is remembered program-wide.
    int OnKeyEvent(uint32_t vk, uint32_t releaseFlag);

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void onCommand(QWidget* sender) override;
    bool PreTranslateKey(const KeyMessage& key) override;

    QLineEdit* Edit() const { return edit_.get(); }
    CPngBtn& CloseButton() { return closeButton_; }
    CPngBtn& OkButton() { return okButton_; }
    CPngBtn& CancelButton() { return cancelButton_; }

    // Forgets the program-wide previous key event (tests).
    static void ResetPreviousKeyEvent();

  protected:
    void OnInitDialog() override;
    void PaintOver(QPainter& painter) override;

  private:
    void OnOk();
    void OnCancel();
    // The key that moves the keyboard on from the capture field instead of being captured.
    bool CaptureFieldLeftWith(const KeyMessage& key) const;

    QImage icon_;
    CPngBtn closeButton_;
    CPngBtn okButton_;
    CPngBtn cancelButton_;
    QFont textFont_;
    std::unique_ptr<QLineEdit> edit_;
    QFont editFont_;
};

// The message of the main window and the pages: a modal type-1 dialog over owner. Gives IDOK or
// IDCANCEL.
int ShowMessage(QWidget* owner, const QString& text);

}  // namespace velmar
