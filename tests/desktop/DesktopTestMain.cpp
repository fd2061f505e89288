// The main() of the desktop tests: a session bus of their own started before
// anything opens one, then one QApplication on the offscreen platform.
#include "fixtures/CSessionBus.h"
#include "core/CProgramNames.h"
#include "res/ProgramNames.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

CSessionBus* g_pSessionBus = nullptr;

int main(int argc, char** argv)
{
    CProgramNames::Set(ProgramNames());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PULSE_SERVER", "unix:/nonexistent/velmora-test");
    // The files the program writes for its sounds go to a runtime folder of
    // the run's own.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    CSessionBus bus;
    if (!bus.Start())
    {
        std::fprintf(stderr, "%s\n", bus.Error().toLocal8Bit().constData());
        return 1;
    }
    g_pSessionBus = &bus;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
