// Dialog and menu templates as tables: every control with its id, kind, text,
// style and rectangle in dialog units, the way a resource script lists them.
#pragma once

#include <cstdint>
#include <vector>

// Window and control styles, with the numbers Windows gives them.
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_DISABLED = 0x08000000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_GROUP = 0x00020000;
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;
constexpr std::uint32_t DS_MODALFRAME = 0x00000080;
constexpr std::uint32_t DS_SETFONT = 0x00000040;
constexpr std::uint32_t ES_PASSWORD = 0x00000020;
constexpr std::uint32_t ES_AUTOHSCROLL = 0x00000080;
constexpr std::uint32_t ES_NUMBER = 0x00002000;

// The id of a control that code never addresses (labels, frames).
constexpr int IDC_STATIC = -1;
// The buttons that end a dialog, and the commands they send.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

enum class EDialogItem
{
    PushButton,
    DefPushButton,
    Edit,
    AutoCheckBox,
    StaticText,
    GroupBox,
    DropDownList,  // a list that opens below it; only its items can be chosen
};

struct CDialogItemTemplate
{
    int nId;
    EDialogItem kind;
    const char* pszText;  // 8-bit text; empty for none
    int x, y, cx, cy;     // dialog units
    std::uint32_t nStyle;
};

struct CDialogTemplate
{
    unsigned nId;
    const char* pszCaption;
    const char* pszFace;  // the dialog font
    int nPointSize;
    int cx, cy;  // client size in dialog units
    std::uint32_t nStyle;
    std::uint32_t nExStyle;
    std::vector<CDialogItemTemplate> items;  // in template (and tab) order
    // The translation context of the caption and the control texts; null
    // for texts shown as they stand.
    const char* pszTextContext = nullptr;
};

// One item of a popup menu; nId 0 is a separator.
struct CMenuItemTemplate
{
    unsigned nId;
    const char* pszText;
};

struct CMenuPopupTemplate
{
    const char* pszTitle;
    std::vector<CMenuItemTemplate> items;
};

struct CMenuTemplate
{
    unsigned nId;
    std::vector<CMenuPopupTemplate> popups;
    // The translation context of the item texts; null for texts shown as they stand.
    const char* pszTextContext = nullptr;
};
