// Whether the desktop offers a task list: a panel that lists the windows,
// minimized ones among them, so that a minimized window can be brought back.
#pragma once

#include <optional>

class CTaskList
{
public:
    // True on X11 when an EWMH window manager runs that keeps the list of its
    // windows and marks minimized ones hidden (_NET_CLIENT_LIST and
    // _NET_WM_STATE_HIDDEN in _NET_SUPPORTED), and a panel (a mapped window
    // of type _NET_WM_WINDOW_TYPE_DOCK) is there to show that list. False
    // where this cannot be told: no window manager, another platform
    // (Wayland, offscreen). Asked anew at each call: the window manager and
    // the panel may come after the program at login.
    static bool IsAvailable();
    // Test hook: pretend that a task list is (true) or is not (false) there;
    // std::nullopt asks the desktop again.
    static void SetAvailableForTest(std::optional<bool> bAvailable);
};
