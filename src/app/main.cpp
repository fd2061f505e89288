// The program: one application object running the main window.
#include "app/CCheckerApp.h"
#include "settings/CSettings.h"
#include "platform/ui/CResource.h"
#include "platform/ui/CQtMessageFilter.h"
#include "res/resource.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The command line as started: Qt takes its own options out of argv.
    std::vector<std::string> args(argv, argv + argc);

    // Qt's notes go to the trace, not to the user's standard error.
    CQtMessageFilter::Install();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // Every window of the program (the prompt, the About box, message boxes)
    // carries the program's icon.
    QApplication::setWindowIcon(CResource::LoadIcon(IDR_MAINFRAME));
    // The program lives on in the tray while no window is shown.
    QApplication::setQuitOnLastWindowClosed(false);

    // The store's place is decided once, here.
    CSettings::OpenStore();
    theApp.SetCommandLine(std::move(args));
    theApp.InitInstance();
    return 0;
}
