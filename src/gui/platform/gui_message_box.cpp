#include "gui/platform/gui_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "gui/platform/posted_call.h"
#include "platform/message_box.h"

namespace velmar::platform {

namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

void ShowBox(const std::u16string& text, const std::u16string& title, MessageIcon icon) {
    QMessageBox box(ToQtIcon(icon), QString::fromStdU16String(title),
                    QString::fromStdU16String(text), QMessageBox::Ok);
    // Leading and trailing blanks belong to several texts: show them as they are.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void InstallGuiMessageBox() {
    // Boxes asked for by other threads are shown on the user-interface thread, the asking
    // thread waiting for the answer. The target goes with the application.
    auto* target = new CallTarget(QCoreApplication::instance());
    SetMessageBoxHandler(
        [target](const std::u16string& text, const std::u16string& title, MessageIcon icon) {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) {
                SetMessageBoxHandler({});  // no user interface any more: back to stderr
                ShowMessageBox(text, title, icon);
                return;
            }
            if (QThread::currentThread() == app->thread()) {
                ShowBox(text, title, icon);
                return;
            }
            target->Call([&] { ShowBox(text, title, icon); });
        });
}

}  // namespace velmar::platform
