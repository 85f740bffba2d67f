#pragma once
// CSupportDlg, the support page of the main window: a picture from the skin and one text,
// nothing to edit. A press on it drags the main window.
#include <QFont>

#include "gui/controls/skin_window.h"

namespace velmar {

class CSupportDlg : public SkinWindow {
  public:
    explicit CSupportDlg(QWidget* parent = nullptr);

    // Where the support text stands on the page.
    static QRect TextRect() { return QRect(QPoint(221, 400), QPoint(850, 459)); }

  protected:
    void PaintOver(QPainter& painter) override;

  private:
    QFont font_;
};

}  // namespace velmar
