// Numbers of the program's resources: dialogs, controls, menu commands, icons,
// the skin bitmap and the built-in sound.
#pragma once

// Dialog templates.
constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDD_VELMORA_DIALOG = 102;
constexpr unsigned IDD_PASSWORD = 136;
constexpr unsigned IDD_TRUST = 137;

// Icons, menu, bitmap.
constexpr unsigned IDR_MAINFRAME = 128;
constexpr unsigned IDR_TRAYMENU = 129;
constexpr unsigned IDB_SKIN = 131;
constexpr unsigned IDI_TRAY_NORMAL = 133;
constexpr unsigned IDI_TRAY_NEWMAIL = 139;
constexpr unsigned IDI_TRAY_ERROR = 140;    // the last automatic check failed

// The built-in sound, a complete RIFF WAVE image of type "SOUND".
constexpr const char* IDR_NEWEMAIL = "IDR_NEWEMAIL";

// Controls of the options form (template 102).
constexpr int IDC_CHECK_NOW = 1000;
constexpr int IDC_OK_BUTTON = 1001;
constexpr int IDC_SERVER = 1002;
constexpr int IDC_ACCOUNT = 1003;
constexpr int IDC_PASSWORD = 1004;
constexpr int IDC_REMEMBER_PASSWORD = 1005;
constexpr int IDC_START_WITH_WINDOWS = 1006;
constexpr int IDC_INTERVAL = 1007;
constexpr int IDC_PLAY_SOUND = 1008;
constexpr int IDC_CHOOSE_SOUND = 1009;
constexpr int IDC_START_MAIL_CLIENT = 1010;
constexpr int IDC_CHOOSE_MAIL_CLIENT = 1011;
constexpr int IDC_EXIT_BUTTON = 1012;
constexpr int IDC_USE_DEFAULT_SOUND = 1013;
constexpr int IDC_SECURITY = 1014;
constexpr int IDC_SERVER_LABEL = 1019;
// The file of further trusted authorities ("CAFile"), its chooser, and the
// line that names the mail program "Open mail" starts.
constexpr int IDC_CA_FILE = 1020;
constexpr int IDC_CHOOSE_CA_FILE = 1021;
constexpr int IDC_MAIL_CLIENT_PATH = 1022;

// Controls of the password prompt (template 136).
constexpr int IDC_PROMPT_ACCOUNT = 1003;
constexpr int IDC_PROMPT_PASSWORD = 1004;

// Control of the certificate question (template 137); its buttons are IDOK
// ("Trust this certificate") and IDCANCEL.
constexpr int IDC_TRUST_TEXT = 1017;

// Control of the About box (template 100).
constexpr int IDC_ABOUT_TEXT = 1016;

// Commands of the tray menu (menu 129).
constexpr unsigned ID_TRAY_EXIT = 32772;
constexpr unsigned ID_TRAY_OPTIONS = 32774;
constexpr unsigned ID_TRAY_CHECK_NOW = 32775;
constexpr unsigned ID_TRAY_OPEN_MAIL = 32777;
constexpr unsigned ID_TRAY_SHOW_AGAIN = 32778;

// The About command of the window's own menu.
constexpr unsigned ID_SYS_ABOUT = 0x0010;

// The string table's numbers are in res/CStringTable.h.
