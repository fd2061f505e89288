// Test owner of a POP3 session that records every event and what the accessors
// said at it, and a reader of the seen-message register as the store holds it.
#pragma once

#include "platform/core/CRegKey.h"
#include "pop3/CPop3Socket.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CRecordingOwner : public CPop3Owner
{
public:
    explicit CRecordingOwner(CPop3Socket& pop3) : m_pop3(pop3) {}

    void OnPop3Event(int nCode) override
    {
        m_vecEvents.push_back(nCode);
        if (nCode == EV_CLOSE)
        {
            m_vecCloseStatus.push_back(m_pop3.GetStatusText());
            m_vecCloseComplete.push_back(m_pop3.IsCheckComplete());
        }
        if (nCode == EV_RESULT)
        {
            m_nResultCount = m_pop3.GetMessageCount();
            m_nResultNew = m_pop3.GetNewCount();
            m_strResultSender = m_pop3.GetSender();
            m_strResultSubject = m_pop3.GetSubject();
        }
        if (m_fnOnEvent)
            m_fnOnEvent(nCode);
    }

    bool Saw(int nCode) const
    {
        return std::find(m_vecEvents.begin(), m_vecEvents.end(), nCode) != m_vecEvents.end();
    }

    void Clear()
    {
        m_vecEvents.clear();
        m_vecCloseStatus.clear();
        m_vecCloseComplete.clear();
        m_nResultCount = m_nResultNew = -1;
        m_strResultSender.clear();
        m_strResultSubject.clear();
    }

    CPop3Socket& m_pop3;
    std::vector<int> m_vecEvents;
    std::vector<std::string> m_vecCloseStatus;
    std::vector<bool> m_vecCloseComplete;  // IsCheckComplete at each EV_CLOSE
    int m_nResultCount = -1;
    int m_nResultNew = -1;
    std::string m_strResultSender;
    std::string m_strResultSubject;
    std::function<void(int)> m_fnOnEvent;
};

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
