// The settings as values: one account (what a check needs to reach and read
// one mailbox) and the program's own choices. The store loads and saves a
// whole record in one transaction; the form edits a copy.
#pragma once

#include <cstdint>
#include <string>

struct CAccountSettings
{
    std::string strServer;             // "host" or "host:port", as typed ("Servidor")
    std::string strAccount;            // "Usuario"
    std::string strPassword;           // "Clave"; empty while unknown
    bool bRememberPassword = false;    // "GuardarClave"
    int nSecurity = 0;                 // "Seguridad": 0 clear text, 1 STARTTLS, 2 TLS
    std::string strCaFile;             // "CAFile": further trusted authorities (PEM); empty for none
    std::string strPinnedSha256;       // the certificate the user accepted for this server

    bool operator==(const CAccountSettings&) const = default;
};

struct CSettingsRecord
{
    CAccountSettings account;
    std::int32_t nIntervalMinutes = 5;
    bool bPlaySound = true;
    bool bUseDefaultSound = true;
    std::string strSoundFile;
    bool bStartMailClient = false;
    std::string strMailProgram;
    bool bStartAtLogin = false;
    // "bDesktopNotify": 1 the desktop's notification service, 0 the
    // program's own window, DESKTOP_NOTIFY_AUTO (absent) chosen by the program.
    static constexpr int DESKTOP_NOTIFY_AUTO = -1;
    int nDesktopNotify = DESKTOP_NOTIFY_AUTO;
    // "bCloseNoticeShown": the user has been told once that the window's
    // close box leaves the program running (absent until then).
    bool bCloseNoticeShown = false;

    bool operator==(const CSettingsRecord&) const = default;
};
