// Whether a task list is offered, asked of a real X server (Xvfb) with a real
// window manager (jwm) or none, its own panel or none, and a panel window of
// another program made here.
#include "desktop/CTaskList.h"

#include "fixtures/CSessionBus.h"
#include "fixtures/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <csignal>
#include <sys/prctl.h>

namespace
{
// Generous: the sanitizer build starts a good deal slower.
constexpr int SETTLE_MS = 20000;

QTemporaryDir* g_pWork = nullptr;

// jwm with no panel, and with a panel that holds a task list.
const char* const JWM_PLAIN = R"(<?xml version="1.0"?>
<JWM><Desktops width="1" height="1"/></JWM>
)";
const char* const JWM_TASK_LIST = R"(<?xml version="1.0"?>
<JWM>
  <Tray x="0" y="-1" height="32" autohide="off"><TaskList maxwidth="200"/></Tray>
  <Desktops width="1" height="1"/>
</JWM>
)";

xcb_atom_t Atom(xcb_connection_t* pConnection, const char* pName)
{
    xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(
        pConnection, xcb_intern_atom(pConnection, 0, static_cast<std::uint16_t>(std::strlen(pName)), pName),
        nullptr);
    const xcb_atom_t atom = pReply != nullptr ? pReply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(pReply);
    return atom;
}

xcb_window_t Root(xcb_connection_t* pConnection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(pConnection)).data->root;
}

// The window that the root names as the window manager's check window, if
// that window is there.
bool IsCheckWindowAlive(xcb_connection_t* pConnection)
{
    const xcb_atom_t check = Atom(pConnection, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* pReply = xcb_get_property_reply(
        pConnection, xcb_get_property(pConnection, 0, Root(pConnection), check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    bool bAlive = false;
    if (pReply != nullptr && xcb_get_property_value_length(pReply) == 4)
    {
        const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(pReply));
        xcb_generic_error_t* pError = nullptr;
        std::free(xcb_get_window_attributes_reply(pConnection, xcb_get_window_attributes(pConnection, window),
                                                  &pError));
        bAlive = pError == nullptr;
        std::free(pError);
    }
    std::free(pReply);
    return bAlive;
}

// A panel of a program of its own: a window of type _NET_WM_WINDOW_TYPE_DOCK
// along the top of the screen, on a connection of its own.
class CPanelWindow
{
public:
    CPanelWindow() : m_pConnection(xcb_connect(nullptr, nullptr))
    {
        m_window = xcb_generate_id(m_pConnection);
        const xcb_window_t root = Root(m_pConnection);
        xcb_create_window(m_pConnection, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 400, 24, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t dock = Atom(m_pConnection, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_pConnection, XCB_PROP_MODE_REPLACE, m_window,
                            Atom(m_pConnection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
        xcb_map_window(m_pConnection, m_window);
        xcb_flush(m_pConnection);
    }
    ~CPanelWindow() { xcb_disconnect(m_pConnection); }
    CPanelWindow(const CPanelWindow&) = delete;
    CPanelWindow& operator=(const CPanelWindow&) = delete;

    bool IsViewable() const
    {
        xcb_get_window_attributes_reply_t* pReply = xcb_get_window_attributes_reply(
            m_pConnection, xcb_get_window_attributes(m_pConnection, m_window), nullptr);
        const bool bViewable = pReply != nullptr && pReply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(pReply);
        return bViewable;
    }

private:
    xcb_connection_t* m_pConnection;
    xcb_window_t m_window = 0;
};

class CWindowManager
{
public:
    ~CWindowManager() { Stop(); }

    bool Start(const char* pConfig)
    {
        const QString strConfig = g_pWork->filePath(QStringLiteral("jwmrc"));
        QFile file(strConfig);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pConfig) < 0)
            return false;
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("jwm"), {QStringLiteral("-f"), strConfig});
        return m_process.waitForStarted(SETTLE_MS);
    }
    // Ends it as a crash would: its windows go, the root's properties stay.
    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished(SETTLE_MS);
    }
    // Ends it in order: it takes its properties from the root.
    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(SETTLE_MS))
            Kill();
    }

private:
    QProcess m_process;
};

struct CTaskListCase
{
    const char* pName;
    const char* pJwmConfig;  // nullptr: no window manager
    bool bOtherPanel;        // a panel window of another program
    bool bCrash;             // the window manager dies before the question
    bool bOffered;
};
}  // namespace

TEST(TaskList, AWindowManagerThatListsWindowsAndAPanelOfferIt)
{
    const CTaskListCase cases[] = {
        {"a panel without a window manager", nullptr, true, false, false},
        {"a window manager without a panel", JWM_PLAIN, false, false, false},
        {"a window manager and another program's panel", JWM_PLAIN, true, false, true},
        {"a window manager with its own panel", JWM_TASK_LIST, false, false, true},
        {"the window manager died, its properties left", JWM_TASK_LIST, true, true, false},
    };
    xcb_connection_t* pProbe = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(pProbe), 0);
    for (const CTaskListCase& test : cases)
    {
        SCOPED_TRACE(test.pName);
        // The panel first, so that the window manager finds it on screen as
        // it starts (a window mapped while jwm is still starting may be
        // missed by it, and stays unmapped).
        std::unique_ptr<CPanelWindow> pPanel;
        if (test.bOtherPanel)
        {
            pPanel = std::make_unique<CPanelWindow>();
            ASSERT_TRUE(WaitFor([&] { return pPanel->IsViewable(); }, SETTLE_MS));
        }
        CWindowManager manager;
        if (test.pJwmConfig != nullptr)
        {
            ASSERT_TRUE(manager.Start(test.pJwmConfig));
            ASSERT_TRUE(WaitFor([&] { return IsCheckWindowAlive(pProbe); }, SETTLE_MS));
        }
        if (test.bCrash)
        {
            // A task list that was there before must be seen first; the
            // panel stays when the window manager goes.
            ASSERT_TRUE(WaitFor([] { return CTaskList::IsAvailable(); }, SETTLE_MS));
            manager.Kill();
            ASSERT_TRUE(WaitFor([&] { return !IsCheckWindowAlive(pProbe); }, SETTLE_MS));
            ASSERT_TRUE(WaitFor([&] { return pPanel->IsViewable(); }, SETTLE_MS));
        }
        if (test.bOffered)
            EXPECT_TRUE(WaitFor([] { return CTaskList::IsAvailable(); }, SETTLE_MS));
        else
            EXPECT_FALSE(CTaskList::IsAvailable());
    }
    xcb_disconnect(pProbe);
}

namespace
{
// Polls fnDone every 50 ms for up to nTimeoutMs, or until the process ends;
// no event loop runs yet.
bool PollWhileRunning(QProcess& process, const std::function<bool()>& fnDone, int nTimeoutMs)
{
    for (int nWaited = 0; nWaited < nTimeoutMs; nWaited += 50)
    {
        if (fnDone())
            return true;
        if (process.waitForFinished(50))
            return false;
    }
    return fnDone();
}

// An X server of the test's own on a free display number, which it writes
// to a file (through a descriptor the shell opens for it); DISPLAY is set to
// it once it takes connections. Tried again when another server took the
// same number first.
bool StartXvfb(QProcess& xvfb)
{
    const QString strFile = g_pWork->filePath(QStringLiteral("display"));
    for (int nTry = 0; nTry < 3; ++nTry)
    {
        QFile::remove(strFile);
        xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It goes with the test, also when the test dies.
        xvfb.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // -noreset: the server keeps the root's properties when the last client goes.
        xvfb.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                            QStringLiteral("exec 3>\"$0\"; exec Xvfb -displayfd 3 -screen 0 "
                                                           "800x600x24 -nolisten tcp -noreset"),
                                            strFile});
        QByteArray display;
        const auto fnNumber = [&] {
            QFile file(strFile);
            if (file.open(QIODevice::ReadOnly))
                display = file.readAll().trimmed();
            return !display.isEmpty();
        };
        const auto fnConnects = [] {
            xcb_connection_t* pConnection = xcb_connect(nullptr, nullptr);
            const bool bConnected = xcb_connection_has_error(pConnection) == 0;
            xcb_disconnect(pConnection);
            return bConnected;
        };
        if (xvfb.waitForStarted(10000) && PollWhileRunning(xvfb, fnNumber, 10000))
        {
            qputenv("DISPLAY", ":" + display);
            if (PollWhileRunning(xvfb, fnConnects, 10000))
                return true;
        }
        xvfb.kill();
        xvfb.waitForFinished(5000);
    }
    return false;
}
}  // namespace

// An X server of the test's own, on a free display number, then a Qt
// application on it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    g_pWork = &work;
    // No session bus for Qt and the window managers, and none autolaunched
    // for the display.
    qputenv("DBUS_SESSION_BUS_ADDRESS", CSessionBus::NONE);
    QProcess xvfb;
    if (!StartXvfb(xvfb))
    {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int nStatus = 0;
    {
        QGuiApplication app(argc, argv);
        nStatus = RUN_ALL_TESTS();
    }
    xvfb.terminate();
    xvfb.waitForFinished(10000);
    return nStatus;
}
