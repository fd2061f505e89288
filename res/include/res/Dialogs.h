// Dialog templates 100 (About box), 102 (the main window and options form)
// 136 (password prompt) and 137 (the certificate question), and menu 129
// (the tray menu).
#pragma once

#include "core/CTranslation.h"
#include "platform/CDialogTemplate.h"
#include "res/resource.h"

namespace Resources
{

// Holds the layouts of the program's four dialogs and its tray menu as constant data, so a window
// class names the function whose template it wants and gets a reference to it. The template is
// built on the function's first call, and later calls return the same object. Texts are stored as
// source strings beside their translation context, so a template does not depend on the language
// in use when it was built. A dialog row gives a control's number, kind, text, left, top, width,
// height and style; resizing a dialog means also moving the rows aligned to its edges.
constexpr std::uint32_t DIALOG_STYLE = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// Includes the tab stop, so edit rows need not add it, while buttons, check boxes and the list
// name WS_TABSTOP themselves. Rows may add further bits: ES_PASSWORD masks the typing and
// ES_NUMBER takes digits, which still lets an empty field or 0 through to the code that reads the
// interval.
constexpr std::uint32_t EDIT_STYLE = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// The translation context of every text below; each is marked for the
// catalogue with QT_TRANSLATE_NOOP and translated when its window is built.
constexpr const char* TEXT_CONTEXT = "Resources";

// The text row is empty here and has to be filled once the window exists. A margin of 7 units is
// kept: the text ends at 7 + 176 = 183 and the button at 133 + 50 = 183, which is 190 - 7, and the
// button's foot is at 41 + 14 = 55, which is 62 - 7.
inline const CDialogTemplate& AboutDialog()
{
    // A static in an inline function is one object for all source files that include the header,
    // and C++ runs its construction once even if two threads make the first call together.
    static const CDialogTemplate s_template{
        IDD_ABOUTBOX, QT_TRANSLATE_NOOP("Resources", "About Velmora"), "MS Sans Serif", 8, 190, 62, DIALOG_STYLE, 0,
        {
            // The text from the left margin: there is no picture beside it.
            {IDC_ABOUT_TEXT, EDialogItem::StaticText, "", 7, 7, 176, 32, 0},
            {IDOK, EDialogItem::DefPushButton, QT_TRANSLATE_NOOP("Resources", "OK"),
             133, 41, 50, 14, WS_TABSTOP | WS_GROUP},
        },
        TEXT_CONTEXT};
    return s_template;
}

// Plain labels and frames share IDC_STATIC, so none of them can be singled out by number; a label
// that code must reach needs its own, as IDC_SERVER_LABEL has. Right edges line up on two columns:
// 322 + 14 and 254 + 82 both give 336 inside the account frame, while 7 + 339 and 272 + 74 both
// give 346, the form's width of 353 less the margin of 7.
inline const CDialogTemplate& MainDialog()
{
    // In the order of the form's rows, each read from left to right: the tab
    // order follows it.
    static const CDialogTemplate s_template{
        IDD_VELMORA_DIALOG, "Velmora", "MS Sans Serif", 8, 353, 181, DIALOG_STYLE | WS_VISIBLE, WS_EX_APPWINDOW,
        {
            // The account block: where the server is and how to reach it, the
            // login, the interval.
            {IDC_STATIC, EDialogItem::GroupBox, "", 7, 7, 339, 79, 0},
            {IDC_SERVER_LABEL, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", "Server:"),
             14, 14, 38, 12, 0},
            {IDC_SERVER, EDialogItem::Edit, "", 63, 14, 147, 13, EDIT_STYLE},
            // The connection kind, on the server's row, in line with "Remember password".
            {IDC_STATIC, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", "Security:"), 213, 15, 39, 12, 0},
            {IDC_SECURITY, EDialogItem::DropDownList, "", 254, 13, 82, 14, WS_TABSTOP},
            // The authorities trusted beyond the system's, under the connection kind.
            {IDC_STATIC, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", "CA file:"), 14, 31, 46, 12, 0},
            {IDC_CA_FILE, EDialogItem::Edit, "", 63, 30, 255, 13, EDIT_STYLE},
            {IDC_CHOOSE_CA_FILE, EDialogItem::PushButton, "...", 322, 30, 14, 13, WS_TABSTOP},
            {IDC_STATIC, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", "Account:"), 14, 46, 35, 12, 0},
            {IDC_ACCOUNT, EDialogItem::Edit, "", 63, 46, 74, 14, EDIT_STYLE},
            {IDC_STATIC, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", "Password:"), 142, 46, 46, 12, 0},
            {IDC_PASSWORD, EDialogItem::Edit, "", 188, 46, 58, 13, EDIT_STYLE | ES_PASSWORD},
            {IDC_REMEMBER_PASSWORD, EDialogItem::AutoCheckBox, QT_TRANSLATE_NOOP("Resources", "Remember password"),
             254, 46, 82, 13, WS_TABSTOP},
            {IDC_STATIC, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", "Check every:"),
             14, 65, 46, 11, 0},
            {IDC_INTERVAL, EDialogItem::Edit, "", 63, 65, 33, 14, EDIT_STYLE | ES_NUMBER},
            {IDC_STATIC, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", " minute(s)"), 99, 65, 41, 11, 0},
            {IDC_START_WITH_WINDOWS, EDialogItem::AutoCheckBox, QT_TRANSLATE_NOOP("Resources", "Start at login"),
             174, 65, 109, 12, WS_TABSTOP},
            // The reaction block: the sound on the left, the mail program on the right.
            {IDC_STATIC, EDialogItem::GroupBox, "", 7, 85, 339, 52, 0},
            {IDC_STATIC, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", "On new email:"),
             14, 96, 49, 12, 0},
            {IDC_PLAY_SOUND, EDialogItem::AutoCheckBox, QT_TRANSLATE_NOOP("Resources", "Play a sound"),
             63, 96, 90, 12, WS_TABSTOP},
            {IDC_START_MAIL_CLIENT, EDialogItem::AutoCheckBox, QT_TRANSLATE_NOOP("Resources", "Start email client"),
             174, 96, 130, 12, WS_TABSTOP},
            {IDC_USE_DEFAULT_SOUND, EDialogItem::AutoCheckBox, QT_TRANSLATE_NOOP("Resources", "Use default sound"),
             63, 108, 94, 9, WS_TABSTOP},
            {IDC_CHOOSE_MAIL_CLIENT, EDialogItem::PushButton, QT_TRANSLATE_NOOP("Resources", "Choose email client..."),
             174, 108, 80, 12, WS_TABSTOP},
            {IDC_CHOOSE_SOUND, EDialogItem::PushButton, QT_TRANSLATE_NOOP("Resources", "Choose sound..."),
             63, 120, 67, 12, WS_TABSTOP},
            {IDC_MAIL_CLIENT_PATH, EDialogItem::StaticText, "", 174, 122, 165, 10, 0},
            {IDC_CHECK_NOW, EDialogItem::PushButton, QT_TRANSLATE_NOOP("Resources", "Check email now!"),
             114, 160, 74, 14, WS_TABSTOP},
            {IDC_OK_BUTTON, EDialogItem::DefPushButton, QT_TRANSLATE_NOOP("Resources", "OK"),
             193, 160, 74, 14, WS_TABSTOP},
            {IDC_EXIT_BUTTON, EDialogItem::PushButton, QT_TRANSLATE_NOOP("Resources", "Exit"),
             272, 160, 74, 14, WS_TABSTOP},
        },
        TEXT_CONTEXT};
    return s_template;
}

// The prompt's controls reuse 1003 and 1004, the numbers of the account and password fields on the
// main form, so a control number is unique within its own dialog and not across the program.
inline const CDialogTemplate& PasswordDialog()
{
    static const CDialogTemplate s_template{
        IDD_PASSWORD, QT_TRANSLATE_NOOP("Resources", "Enter your password "),
         "MS Sans Serif", 8, 179, 98, DIALOG_STYLE, 0,
        {
            {IDOK, EDialogItem::DefPushButton, QT_TRANSLATE_NOOP("Resources", "OK"), 61, 77, 38, 14, WS_TABSTOP},
            {IDCANCEL, EDialogItem::PushButton, QT_TRANSLATE_NOOP("Resources", "Cancel"),
             110, 77, 38, 14, WS_TABSTOP},
            {IDC_STATIC, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", "Enter password for"),
             15, 15, 60, 8, 0},
            {IDC_STATIC, EDialogItem::StaticText, QT_TRANSLATE_NOOP("Resources", "Password:"), 14, 49, 38, 8, 0},
            {IDC_PROMPT_PASSWORD, EDialogItem::Edit, "", 53, 49, 109, 14, EDIT_STYLE | ES_PASSWORD},
            {IDC_PROMPT_ACCOUNT, EDialogItem::StaticText, "Static", 25, 31, 137, 8, 0},
        },
        TEXT_CONTEXT};
    return s_template;
}

// Cancel is the default button here, not the one that trusts, so pressing Enter without picking a
// button does not accept the certificate. The text row starts empty and must be given the question
// before the user can answer it.
inline const CDialogTemplate& TrustDialog()
{
    static const CDialogTemplate s_template{
        IDD_TRUST, "Velmora", "MS Sans Serif", 8, 300, 160, DIALOG_STYLE, 0,
        {
            {IDC_TRUST_TEXT, EDialogItem::StaticText, "", 7, 7, 286, 126, 0},
            {IDOK, EDialogItem::PushButton, QT_TRANSLATE_NOOP("Resources", "Trust this certificate"), 138, 139, 96, 14,
             WS_TABSTOP},
            {IDCANCEL, EDialogItem::DefPushButton, QT_TRANSLATE_NOOP("Resources", "Cancel"), 238, 139, 55, 14, WS_TABSTOP},
        },
        TEXT_CONTEXT};
    return s_template;
}

// The outer entry "DUMMY" holds the commands as its submenu and is not marked for translation. The
// entry with number 0 and no text carries no command; it sets Exit apart from the others.
inline const CMenuTemplate& TrayMenu()
{
    // Captions that also occur in the dialogs, such as "Check email now!" and "Exit", have the
    // same context and source text, so one catalogue entry serves both places.
    static const CMenuTemplate s_template{
        IDR_TRAYMENU,
        {
            {"DUMMY",
             {
                 {ID_TRAY_CHECK_NOW, QT_TRANSLATE_NOOP("Resources", "Check email now!")},
                 {ID_TRAY_OPTIONS, QT_TRANSLATE_NOOP("Resources", "Options...")},
                 {ID_TRAY_OPEN_MAIL, QT_TRANSLATE_NOOP("Resources", "Open mail")},
                 {ID_TRAY_SHOW_AGAIN, QT_TRANSLATE_NOOP("Resources", "Show again")},
                 {0, nullptr},
                 {ID_TRAY_EXIT, QT_TRANSLATE_NOOP("Resources", "Exit")},
             }},
        },
        TEXT_CONTEXT};
    return s_template;
}

}  // namespace Resources
