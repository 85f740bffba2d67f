// velmar: the mouse configurator. Reads no command line.
#include <QApplication>

#include "gui/app/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    velmar::CVelmarApp theApp;
    return theApp.Run();
}
