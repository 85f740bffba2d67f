// velmar: the mouse configurator. Reads no command line.
#include <QApplication>

#include "gui/app/startup.h"
#include "gui/platform/first_paint.h"

int main(int argc, char** argv) {
    velmar::platform::TakePaintedSocket();
    QApplication app(argc, argv);
    velmar::CVelmarApp theApp;
    return theApp.Run();
}
