#include "gui/pages/support_page.h"

#include <QPainter>

#include "config/options.h"
#include "gui/controls/skin_image.h"
#include "gui/controls/skin_text.h"
#include "text/text_table.h"

namespace velmar {

CSupportDlg::CSupportDlg(QWidget* parent) : SkinWindow(parent), font_(SkinFont(16, 600)) {
    background_ = LoadSkinImage(QStringLiteral("Support_nr.png"));
}

void CSupportDlg::PaintOver(QPainter& p) {
    p.setFont(font_);
    p.setPen(ColorFromRef(AppOptions.Txt_clr));
    DrawWrapped(p, TextRect(), QString::fromStdU16String(TextTable.tc_msg24));
}

}  // namespace velmar
