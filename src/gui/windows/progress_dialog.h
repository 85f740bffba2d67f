#pragma once
// CProgressDlg: the small skinned dialog that shows how far an apply has come. The apply
// sequence advances it with message 1067 (the new position in wParam); the apply worker finds
// it by its title "MyProgressDlg.." and ends it with WM_CLOSE.
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include "gui/controls/png_btn.h"
#include "gui/controls/skin_text.h"
#include "gui/controls/skin_window.h"

namespace velmar {

// The title the apply worker looks for.
inline constexpr char16_t kProgressDialogTitle[] = u"MyProgressDlg..";

class CProgressDlg : public SkinDialog {
  public:
    explicit CProgressDlg(QWidget* parent);

    // Full paths of the background and of the fill image (the background with the bar full).
    void SetImages(const QString& backgroundPath, const QString& fillPath);
    // The text and where it is drawn.
    void SetText(const QString& text, const EdgeRect& rect);

    // Plain members, as the apply flow sets them.
    int rangeMin = 0;
    int rangeMax = 10;
    int position = 0;
    EdgeRect barRect;  // its left and right are the fill's extent

    // The x up to which the fill image is drawn at the current position.
    int FillWidth() const;

    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void onCommand(QWidget* sender) override;
    bool PreTranslateKey(const KeyMessage& key) override;

    CPngBtn& CloseButton() { return closeButton_; }

  protected:
    void OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QString backgroundPath_, fillPath_;
    QImage fill_;
    CPngBtn closeButton_;
    QString text_;
    EdgeRect textRect_;
    QFont font_;
};

// Prepares the dialog as the apply flow shows it: the skin's progress images, the text
// tc_msg12, the bar at (45, 101)-(486, 123), the range 0 to 100, position 0.
void PrepareForApply(CProgressDlg& dlg);

}  // namespace velmar
