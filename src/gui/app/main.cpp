// velmar: the mouse configurator. Reads no command line.
#include <QApplication>

#include "gui/app/startup.h"
#include "gui/controls/accessible_controls.h"
#include "gui/platform/first_paint.h"

int main(int argc, char** argv) {
    velmar::platform::TakePaintedSocket();
    QApplication app(argc, argv);
    velmar::InstallAccessibleFactory();
    velmar::CVelmarApp theApp;
    return theApp.Run();
}
