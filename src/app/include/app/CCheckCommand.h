// velmora --check: one check with the stored settings and password, without a
// window, a tray icon or a sound; the result as text or JSON for status bars.
#pragma once

#include "mail/CCheckOutcome.h"

#include <string>
#include <vector>

class CPasswordVault;
class ISeenRegister;
struct CAccountSettings;

class CCheckCommand
{
public:
    // Exit statuses of velmora --check.
    static constexpr int EXIT_NEW_MAIL = 0;
    static constexpr int EXIT_NO_NEW_MAIL = 1;
    static constexpr int EXIT_ERROR = 2;

    // The longest a check may take, from the start of the connection to the
    // server's last reply.
    static constexpr int DEADLINE_MS = 60000;

    struct CMessage
    {
        std::string strFrom;
        std::string strSubject;
    };

    struct CResult
    {
        bool bOk = false;
        int nMessages = 0;
        int nNew = 0;
        std::vector<CMessage> vecList;  // the new messages whose headers were read
        std::string strError;           // why the check failed
    };

    // Runs one check of the account through the check core (its register
    // marked as the program marks it) and returns when it is over; needs a
    // Qt event loop object (QCoreApplication) and runs a loop of its own
    // meanwhile.
    static CResult Run(const CAccountSettings& account, ISeenRegister& seen, int nDeadlineMs = DEADLINE_MS);
    // The outcome of a check of strServer as the command tells it.
    static CResult ResultOf(const CCheckOutcome& outcome, const std::string& strServer);

    // "N messages, M new" and one line per new message; the JSON object.
    static std::string FormatText(const CResult& result);
    static std::string FormatJson(const CResult& result);
    static int ExitStatus(const CResult& result);

    // The whole command: loads the settings (the password from pVault, the
    // desktop's keyring, where it keeps it), checks, prints; the exit status.
    static int Main(bool bJson, CPasswordVault* pVault);
};
