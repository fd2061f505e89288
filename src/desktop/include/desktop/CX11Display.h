// The X server as the platform layer's X11 helpers ask it: the connection Qt
// opened (none on another platform), the screen $DISPLAY names, its root.
#pragma once

#include <xcb/xcb.h>

#include <string>

class CX11Display
{
public:
    // Qt's connection, or null where the program does not run on X11
    // (Wayland, offscreen) or the connection has failed.
    static xcb_connection_t* Connection();
    // The screen that $DISPLAY names (0 when it names none).
    static int ScreenNumber();
    // That screen's root window; XCB_WINDOW_NONE when the server has no such screen.
    static xcb_window_t RootWindow(xcb_connection_t* pConnection);
    // The atom named strName, made when no client has named it yet;
    // XCB_ATOM_NONE when the server does not answer.
    static xcb_atom_t Atom(xcb_connection_t* pConnection, const std::string& strName);
};
