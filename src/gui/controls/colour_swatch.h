#pragma once
// CColorDlg, a colour swatch: a small child window filled with one colour. A click opens the
// desktop's colour chooser at that colour; a confirmed choice becomes the swatch's colour and is
// reported to the parent with message 1121 (wParam the colour, lParam the identifier).
#include <QWidget>

#include "gui/controls/skin_image.h"

class QKeyEvent;

namespace velmar {

constexpr uint32_t kMsgColourChosen = 1121;

class CColorDlg : public QWidget {
  public:
    explicit CColorDlg(QWidget* parent = nullptr);

    // Plain members the owner sets; a colour set directly shows at the next repaint.
    COLORREF colour = 0xFFFFFF;
    int identifier = -1;

    // Runs the colour chooser modally from the current colour; on OK takes the chosen colour,
    // repaints and posts 1121 to the parent (also when the colour is the same). Cancelling
    // changes nothing. True when a colour was chosen.
    bool ChooseColour();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Space and Enter open the chooser when the keyboard reached the swatch.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    static bool IsActivationKey(const QKeyEvent* event);
    bool keyPressed_ = false;
};

}  // namespace velmar
