#include "desktop/CTaskList.h"

#include "desktop/CX11Display.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
std::optional<bool> s_bTaskListForTest;

// Bounds on what is read from the server: the atoms a window manager
// supports and the windows looked at for a panel.
constexpr std::uint32_t MAX_PROPERTY_VALUES = 4096;
constexpr std::size_t MAX_WINDOWS = 4096;

enum EAtom
{
    ATOM_SUPPORTING_WM_CHECK,
    ATOM_SUPPORTED,
    ATOM_CLIENT_LIST,
    ATOM_STATE_HIDDEN,
    ATOM_WINDOW_TYPE,
    ATOM_WINDOW_TYPE_DOCK,
    ATOM_COUNT
};

constexpr std::array<const char*, ATOM_COUNT> ATOM_NAMES = {
    "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",   "_NET_CLIENT_LIST",
    "_NET_WM_STATE_HIDDEN",     "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK",
};

using CAtoms = std::array<xcb_atom_t, ATOM_COUNT>;

// Every request here takes its error with its reply: an error left to the
// event queue would reach Qt's handler, which reports it as a fault (a window
// named by a property may be gone by the time it is asked about).
bool InternAtoms(xcb_connection_t* pConnection, CAtoms& atoms)
{
    std::array<xcb_intern_atom_cookie_t, ATOM_COUNT> cookies{};
    for (std::size_t i = 0; i < ATOM_COUNT; ++i)
        cookies[i] = xcb_intern_atom(pConnection, 1, static_cast<std::uint16_t>(std::strlen(ATOM_NAMES[i])),
                                     ATOM_NAMES[i]);
    bool bAll = true;
    for (std::size_t i = 0; i < ATOM_COUNT; ++i)
    {
        xcb_generic_error_t* pError = nullptr;
        xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(pConnection, cookies[i], &pError);
        // An atom that no client has named yet: nothing can carry it.
        atoms[i] = pReply != nullptr ? pReply->atom : xcb_atom_t{XCB_ATOM_NONE};
        bAll = bAll && atoms[i] != XCB_ATOM_NONE;
        std::free(pReply);
        std::free(pError);
    }
    return bAll;
}

xcb_get_property_cookie_t AskProperty(xcb_connection_t* pConnection, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type)
{
    return xcb_get_property(pConnection, 0, window, property, type, 0, MAX_PROPERTY_VALUES);
}

// The 32-bit values of a property of the given type; empty when the window
// or the property is not there or has another type.
std::vector<std::uint32_t> PropertyValues(xcb_connection_t* pConnection, xcb_get_property_cookie_t cookie,
                                          xcb_atom_t type)
{
    std::vector<std::uint32_t> values;
    xcb_generic_error_t* pError = nullptr;
    xcb_get_property_reply_t* pReply = xcb_get_property_reply(pConnection, cookie, &pError);
    if (pReply != nullptr && pReply->type == type && pReply->format == 32)
    {
        const auto* pValues = static_cast<const std::uint32_t*>(xcb_get_property_value(pReply));
        values.assign(pValues, pValues + xcb_get_property_value_length(pReply) / 4);
    }
    std::free(pReply);
    std::free(pError);
    return values;
}

std::vector<std::uint32_t> ReadProperty(xcb_connection_t* pConnection, xcb_window_t window, xcb_atom_t property,
                                        xcb_atom_t type)
{
    return PropertyValues(pConnection, AskProperty(pConnection, window, property, type), type);
}

// A window manager that follows the EWMH runs now: the root names its check
// window, and that window names itself (a window manager that died leaves
// the root's property behind, naming a window that is gone).
bool IsWindowManagerRunning(xcb_connection_t* pConnection, xcb_window_t root, const CAtoms& atoms)
{
    const std::vector<std::uint32_t> check =
        ReadProperty(pConnection, root, atoms[ATOM_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW);
    if (check.size() != 1 || check[0] == XCB_WINDOW_NONE)
        return false;
    const std::vector<std::uint32_t> self =
        ReadProperty(pConnection, check[0], atoms[ATOM_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW);
    return self.size() == 1 && self[0] == check[0];
}

// The top-level windows: the root's children (panels that the window
// manager draws itself or does not manage) and the managed clients (panels
// of their own programs, which a reparenting window manager puts in frames).
std::vector<xcb_window_t> TopLevelWindows(xcb_connection_t* pConnection, xcb_window_t root, const CAtoms& atoms)
{
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(pConnection, root);
    std::vector<xcb_window_t> windows;
    for (const std::uint32_t nClient : ReadProperty(pConnection, root, atoms[ATOM_CLIENT_LIST], XCB_ATOM_WINDOW))
        windows.push_back(nClient);
    xcb_generic_error_t* pError = nullptr;
    xcb_query_tree_reply_t* pTree = xcb_query_tree_reply(pConnection, treeCookie, &pError);
    if (pTree != nullptr)
    {
        const xcb_window_t* pChildren = xcb_query_tree_children(pTree);
        windows.insert(windows.end(), pChildren, pChildren + xcb_query_tree_children_length(pTree));
    }
    std::free(pTree);
    std::free(pError);
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    if (windows.size() > MAX_WINDOWS)
        windows.resize(MAX_WINDOWS);
    return windows;
}

// One of the windows is a panel on screen.
bool HasPanel(xcb_connection_t* pConnection, const std::vector<xcb_window_t>& windows, const CAtoms& atoms)
{
    std::vector<xcb_get_property_cookie_t> typeCookies;
    std::vector<xcb_get_window_attributes_cookie_t> mapCookies;
    for (const xcb_window_t window : windows)
    {
        typeCookies.push_back(AskProperty(pConnection, window, atoms[ATOM_WINDOW_TYPE], XCB_ATOM_ATOM));
        mapCookies.push_back(xcb_get_window_attributes(pConnection, window));
    }
    bool bPanel = false;
    // Every reply is taken, also after the answer is known.
    for (std::size_t i = 0; i < windows.size(); ++i)
    {
        const std::vector<std::uint32_t> types = PropertyValues(pConnection, typeCookies[i], XCB_ATOM_ATOM);
        xcb_generic_error_t* pError = nullptr;
        xcb_get_window_attributes_reply_t* pAttributes =
            xcb_get_window_attributes_reply(pConnection, mapCookies[i], &pError);
        const bool bViewable = pAttributes != nullptr && pAttributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(pAttributes);
        std::free(pError);
        if (bViewable && std::find(types.begin(), types.end(), atoms[ATOM_WINDOW_TYPE_DOCK]) != types.end())
            bPanel = true;
    }
    return bPanel;
}

bool X11OffersTaskList(xcb_connection_t* pConnection)
{
    CAtoms atoms{};
    const xcb_window_t root = CX11Display::RootWindow(pConnection);
    if (root == XCB_WINDOW_NONE || !InternAtoms(pConnection, atoms))
        return false;
    if (!IsWindowManagerRunning(pConnection, root, atoms))
        return false;
    const std::vector<std::uint32_t> supported =
        ReadProperty(pConnection, root, atoms[ATOM_SUPPORTED], XCB_ATOM_ATOM);
    const auto supports = [&](EAtom eAtom) {
        return std::find(supported.begin(), supported.end(), atoms[eAtom]) != supported.end();
    };
    if (!supports(ATOM_CLIENT_LIST) || !supports(ATOM_STATE_HIDDEN))
        return false;
    return HasPanel(pConnection, TopLevelWindows(pConnection, root, atoms), atoms);
}
}  // namespace

bool CTaskList::IsAvailable()
{
    if (s_bTaskListForTest.has_value())
        return *s_bTaskListForTest;
    xcb_connection_t* pConnection = CX11Display::Connection();
    return pConnection != nullptr && X11OffersTaskList(pConnection);
}

void CTaskList::SetAvailableForTest(std::optional<bool> bAvailable)
{
    s_bTaskListForTest = bAvailable;
}
