// The Qt side of start-up that every window relies on, shared with the tests and tools.
#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "gui/app/startup.h"
#include "gui/controls/skin_image.h"
#include "gui/controls/skin_palette.h"
#include "gui/platform/gui_message_box.h"
#include "gui/windows/tray_icon.h"
#include "platform/message_box.h"

namespace velmar {

void SetUpApplication() {
    InstallFontSubstitutions();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Standard dialogs (plain message boxes, the tray menu) and fields in the skin's colours.
    QPalette pal;
    pal.setColor(QPalette::Window, skin::kControl);
    pal.setColor(QPalette::WindowText, skin::kText);
    pal.setColor(QPalette::Base, skin::kField);
    pal.setColor(QPalette::AlternateBase, skin::kControl);
    pal.setColor(QPalette::Text, skin::kText);
    pal.setColor(QPalette::Button, skin::kControl);
    pal.setColor(QPalette::ButtonText, skin::kText);
    pal.setColor(QPalette::ToolTipBase, skin::kField);
    pal.setColor(QPalette::ToolTipText, skin::kText);
    pal.setColor(QPalette::Highlight, skin::kAccent);
    pal.setColor(QPalette::HighlightedText, skin::kField);
    pal.setColor(QPalette::PlaceholderText, skin::kTextDim);
    pal.setColor(QPalette::Disabled, QPalette::Text, skin::kTextDisabled);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, skin::kTextDisabled);
    QApplication::setPalette(pal);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(BuiltInAppIcon());
    // A handler installed before (a test's recorder) stays; otherwise boxes become dialogs.
    if (auto previous = platform::SetMessageBoxHandler({}))
        platform::SetMessageBoxHandler(std::move(previous));
    else
        platform::InstallGuiMessageBox();
}

}  // namespace velmar
