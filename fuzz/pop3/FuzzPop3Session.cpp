// Feeds arbitrary server bytes, cut into arbitrary pieces, to a POP3 session
// whose socket is a script: no network and no event loop. Between pieces the
// input may also bring a receive error, the peer's close or a new check. The
// register lives in a private store that is emptied after every input.
#include "pop3/CPop3Socket.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
// The session on a socket that hands out the bytes of the current piece.
class CScriptedSession : public CPop3Socket
{
public:
    // Delivers one piece as the platform does: a receive notification, and
    // another one for as long as bytes are left unread.
    void Deliver(const std::string& strPiece)
    {
        m_strPiece = strPiece;
        m_nAt = 0;
        do
            OnReceive(0);
        while (m_nAt < m_strPiece.size() && !m_bClosed);
    }
    void DeliverError() { OnReceive(ECONNRESET); }
    void DeliverClose() { OnClose(0); }

    bool m_bClosed = false;  // EV_CLOSE: nothing more arrives on this connection
    std::size_t m_nSent = 0;

protected:
    int Receive(void* pBuf, int nBufLen, int) override
    {
        if (m_nAt >= m_strPiece.size())
            return SOCKET_ERROR;  // a notification without data
        const std::size_t nTake = std::min(m_strPiece.size() - m_nAt, static_cast<std::size_t>(nBufLen));
        std::memcpy(pBuf, m_strPiece.data() + m_nAt, nTake);
        m_nAt += nTake;
        return static_cast<int>(nTake);
    }
    int Send(const void* pBuf, int nBufLen, int) override
    {
        // Every command is one line ending in CR LF.
        const char* pData = static_cast<const char*>(pBuf);
        if (nBufLen < 2 || pData[nBufLen - 2] != '\r' || pData[nBufLen - 1] != '\n')
            std::abort();
        m_nSent += static_cast<std::size_t>(nBufLen);
        return nBufLen;
    }

private:
    std::string m_strPiece;
    std::size_t m_nAt = 0;
};

class COwner : public CPop3Owner
{
public:
    explicit COwner(CScriptedSession& session) : m_session(session) {}
    void OnPop3Event(int nCode) override
    {
        if (nCode < EV_ACCEPT || nCode > EV_RESULT || nCode == 4)
            std::abort();
        // What the main window reads while it handles an event.
        m_nRead += m_session.GetStatusText().size() + m_session.GetSender().size()
                   + m_session.GetSubject().size();
        if (nCode == EV_RESULT && m_session.GetNewCount() == 1 && m_session.GetMessageCount() < 1)
            std::abort();
        if (nCode == EV_CLOSE)
            m_session.m_bClosed = true;
    }

private:
    CScriptedSession& m_session;
    std::size_t m_nRead = 0;
};

CSeenRegister* s_pSeen = nullptr;

void StartCheck(CScriptedSession& session, COwner& owner)
{
    session.Abort();
    session.m_bClosed = false;
    session.SetOwner(&owner);
    session.SetRegister(s_pSeen);
    session.SetCredentials("fuzz", "secret");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A private store, so that the register exists and ids can be new.
    char szFolder[] = "/tmp/velmora-fuzz-pop3-XXXXXX";
    if (::mkdtemp(szFolder) == nullptr)
        std::abort();
    const std::string strFolder = szFolder;
    ::setenv("VELMORA_STORE", (strFolder + "/store.sqlite3").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (strFolder + "/config").c_str(), 1);
    CSettingsStore::OpenStore();
    CSettingsStore().Load();
    s_pSeen = new CSeenRegister("pop.fuzz.example", "fuzz");
    s_pSeen->Reset();
    s_pSeen->PurgeUnseen();
    s_pSeen->CommitMarks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzedDataProvider input(pData, nSize);
    CScriptedSession session;
    COwner owner(session);
    StartCheck(session, owner);

    while (input.remaining_bytes() > 0)
    {
        const std::uint8_t nStep = input.ConsumeIntegral<std::uint8_t>();
        if (nStep < 232)
        {
            // Mostly small pieces; now and then one longer than a receive block.
            const std::size_t nLength = nStep < 224 ? nStep % 64 : input.ConsumeIntegralInRange<std::size_t>(0, 45000);
            const std::string strPiece = input.ConsumeBytesAsString(nLength);
            if (!session.m_bClosed)
                session.Deliver(strPiece);
        }
        else if (nStep < 240)
        {
            if (!session.m_bClosed)
                session.DeliverError();
        }
        else if (nStep < 248)
        {
            if (!session.m_bClosed)
                session.DeliverClose();
        }
        else
        {
            StartCheck(session, owner);
        }
    }

    // Empty the register again for the next input.
    s_pSeen->Reset();
    s_pSeen->PurgeUnseen();
    s_pSeen->CommitMarks();
    return 0;
}
