// The peer of the start-up benchmark: a bare Qt Widgets window of the main window's size, started
// and ended the way the configurator is (first paint reported through VELMAR_PAINTED_FD, a quit
// request by SIGTERM). With --text it also shows one line of text, which any window with words
// pays for: the font configuration read and the font database filled before its first painting.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

#include "gui/platform/first_paint.h"
#include "gui/platform/quit_signals.h"

int main(int argc, char** argv) {
    velmar::platform::TakePaintedSocket();
    QApplication app(argc, argv);
    velmar::platform::FirstPaintNotice painted;
    velmar::platform::QuitSignals quit([] { QCoreApplication::quit(); });
    QWidget window;
    window.resize(960, 700);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel(QStringLiteral("Mouse connected"), &window))->move(20, 20);
    painted.Watch(&window);
    window.show();
    return app.exec();
}
