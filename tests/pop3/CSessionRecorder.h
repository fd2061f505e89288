// A POP3 session as the tests drive it: its outcomes and the events it
// traced, recorded; and a reader of the seen-message register as the store
// holds it. Header only.
#pragma once

#include "fixtures/CTraceRecorder.h"
#include "fixtures/WaitFor.h"
#include "registry/CRegKey.h"
#include "pop3/CPop3Session.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

using E = ESessionEvent;

// The events of a login that went through: the connection, the greeting,
// the replies to USER and PASS.
inline std::vector<E> LoggedIn(std::vector<E> vecMore = {})
{
    std::vector<E> vecEvents = {E::Connect, E::Receive, E::Receive, E::Receive};
    vecEvents.insert(vecEvents.end(), vecMore.begin(), vecMore.end());
    return vecEvents;
}

inline void PrintTo(ESessionEvent eEvent, std::ostream* pOut)
{
    *pOut << static_cast<int>(eEvent);
}

class CSessionRecorder
{
public:
    explicit CSessionRecorder(CPop3Session& session) : m_session(session)
    {
        QObject::connect(&session, &CMailSession::Finished, &session,
                         [this](const CCheckOutcome& outcome) { m_vecOutcomes.push_back(outcome); });
    }

    // Starts a check of strServer for "bob" with "secret" (or the request given).
    void Start(const CSessionRequest& request, ISeenRegister* pRegister)
    {
        m_trace.Clear();
        m_session.Start(request, pRegister);
    }
    bool WaitForOutcome(int nTimeoutMs = 10000, std::size_t nCount = 1)
    {
        return WaitFor([&] { return m_vecOutcomes.size() >= nCount; }, nTimeoutMs);
    }
    bool Done() const { return !m_vecOutcomes.empty(); }
    const CCheckOutcome& Outcome() const { return m_vecOutcomes.back(); }

    // The events the session traced, in order.
    std::vector<E> Events() const
    {
        std::vector<E> vecEvents;
        for (const std::string& strLine : m_trace.Lines())
            if (strLine.compare(0, 6, "event ") == 0)
                vecEvents.push_back(static_cast<E>(std::stoi(strLine.substr(6))));
        return vecEvents;
    }
    void Clear()
    {
        m_vecOutcomes.clear();
        m_trace.Clear();
    }

    CPop3Session& m_session;
    std::vector<CCheckOutcome> m_vecOutcomes;
    CTraceRecorder m_trace;
};

inline CSessionRequest Request(const std::string& strServer, ESecurity eSecurity = ESecurity::None,
                               const CTlsOptions& tls = {})
{
    CSessionRequest request;
    request.strServer = strServer;
    request.strAccount = "bob";
    request.strPassword = "secret";
    request.eSecurity = eSecurity;
    request.tls = tls;
    return request;
}

using CRegister = std::map<std::string, std::string>;

// The register of that server and account: id -> "0" or "1"; none when its
// key does not exist.
inline std::optional<CRegister> ReadRegister(const CSeenRegister& seen)
{
    CRegKey key;
    const std::string strPath = "Software\\Velmora\\" + CSettingsStore::SealText(seen.Server()) + "\\" +
                                seen.Account() + "\\mc\\";
    if (key.Open(strPath) != ERROR_SUCCESS)
        return std::nullopt;
    CRegister mapValues;
    std::string strName;
    for (std::uint32_t i = 0; key.EnumValue(i, strName) == ERROR_SUCCESS; ++i)
    {
        std::string strData;
        key.QueryString(strName, strData);
        mapValues[strName] = strData;
    }
    return mapValues;
}
