/*
 * Gives access to Qt's own X11 connection and answers simple questions about screen, root window
 * and atoms. RootWindow and Atom take the connection as given, so Connection has to be checked for
 * null first.
 */
#include "desktop/CX11Display.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdint>
#include <cstdlib>

xcb_connection_t* CX11Display::Connection()
{
    auto* pX11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* pConnection = pX11 != nullptr ? pX11->connection() : nullptr;
    // A broken connection is treated like none, as when Qt runs on another platform.
    if (pConnection == nullptr || xcb_connection_has_error(pConnection) != 0)
        return nullptr;
    return pConnection;
}

int CX11Display::ScreenNumber()
{
    char* pHost = nullptr;
    int nDisplay = 0;
    int nScreen = 0;
    // Parses the DISPLAY variable: ":0.1" gives screen 1. A value that cannot be parsed gives 0.
    if (xcb_parse_display(nullptr, &pHost, &nDisplay, &nScreen) == 0)
        nScreen = 0;
    std::free(pHost);
    return nScreen;
}

xcb_window_t CX11Display::RootWindow(xcb_connection_t* pConnection)
{
    const int nScreen = ScreenNumber();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(pConnection));
    // Stops at the last root: with two screens, number 5 gives the second.
    for (int i = 0; i < nScreen && it.rem > 1; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_atom_t CX11Display::Atom(xcb_connection_t* pConnection, const std::string& strName)
{
    // The error comes with the reply: left to the event queue it would reach
    // Qt's handler, which reports it as a fault.
    xcb_generic_error_t* pError = nullptr;
    // The 0 asks the server to make the atom if it does not exist yet, so XCB_ATOM_NONE comes back
    // only on failure.
    xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(
        pConnection, xcb_intern_atom(pConnection, 0, static_cast<std::uint16_t>(strName.size()), strName.c_str()),
        &pError);
    const xcb_atom_t atom = pReply != nullptr ? pReply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(pReply);
    std::free(pError);
    return atom;
}
