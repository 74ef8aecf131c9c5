#include "shell/Application.h"

#include <QApplication>

#include "panel/QtMessageBox.h"
#include "shell/Icons.h"
#include "shell/SimulatorApp.h"

namespace orvane {

int RunApplication(int argc, char** argv) {
    QApplication application(argc, argv);
    // Lets the desktop match the window with the installed launcher entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
    QApplication::setWindowIcon(ApplicationIcon());
    InstallQtMessageBox();
    CSimulatorApp theApp;
    if (!theApp.InitInstance(QApplication::arguments().mid(1))) {
        return theApp.ExitInstance(1);
    }
    return theApp.ExitInstance(QApplication::exec());
}

}  // namespace orvane
