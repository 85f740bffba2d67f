// The Qt side of start-up that every window relies on, shared with the tests and tools.
#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "gui/app/startup.h"
#include "gui/controls/skin_image.h"
#include "gui/platform/gui_message_box.h"
#include "gui/windows/tray_icon.h"
#include "platform/message_box.h"

namespace velmar {

void SetUpApplication() {
    InstallFontSubstitutions();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Standard dialogs (plain message boxes, the tray menu) in the skin's colours.
    QPalette pal;
    const QColor base(18, 20, 26), panel(28, 32, 42), text(214, 220, 230), accent(0, 212, 255);
    pal.setColor(QPalette::Window, panel);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, panel);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Button, panel);
    pal.setColor(QPalette::ButtonText, text);
    pal.setColor(QPalette::ToolTipBase, base);
    pal.setColor(QPalette::ToolTipText, text);
    pal.setColor(QPalette::Highlight, accent);
    pal.setColor(QPalette::HighlightedText, base);
    pal.setColor(QPalette::PlaceholderText, QColor(120, 130, 146));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(90, 98, 112));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(90, 98, 112));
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
