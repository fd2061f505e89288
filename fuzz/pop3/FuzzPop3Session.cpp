// Feeds arbitrary server bytes, cut into arbitrary pieces, to a POP3 session
// whose socket is a script: no network. Between pieces the input may also
// bring a failure of the connection, the peer's close or a new check. The
// register lives in a private store that is emptied after every input.
#include "net/CSocket.h"
#include "pop3/CPop3Session.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// The socket of the session: it hands out the bytes of the current piece and
// tells what the input asks for, as the real one does.
class CScriptedSocket : public CSocket
{
public:
    void Connect(const std::string&, unsigned, bool, const CTlsOptions&) override
    {
        m_bConnected = true;
        m_strPiece.clear();
        m_nAt = 0;
        emit Connected();
    }
    bool StartTls(const CTlsOptions&) override { return m_bConnected; }
    bool Send(std::string_view data) override
    {
        // Every command is one line ending in CR LF.
        if (data.size() < 2 || data[data.size() - 2] != '\r' || data.back() != '\n')
            std::abort();
        return m_bConnected;
    }
    std::size_t Read(std::string& strOut, std::size_t nMax) override
    {
        const std::size_t nTake = std::min(m_strPiece.size() - m_nAt, nMax);
        strOut.append(m_strPiece, m_nAt, nTake);
        m_nAt += nTake;
        return nTake;
    }
    void Close() override { m_bConnected = false; }
    bool IsConnected() const override { return m_bConnected; }

    // One piece as the real socket tells it: Readable as long as bytes are left.
    void Deliver(const std::string& strPiece)
    {
        m_strPiece = strPiece;
        m_nAt = 0;
        do
            emit Readable();
        while (m_bConnected && m_nAt < m_strPiece.size());
    }
    void DeliverFailure() { emit Failed(ESocketError::Reset); }
    void DeliverClose() { emit Closed(); }

    bool m_bConnected = false;

private:
    std::string m_strPiece;
    std::size_t m_nAt = 0;
};

CSeenRegister* s_pSeen = nullptr;

CSessionRequest Request()
{
    CSessionRequest request;
    request.strServer = "pop.fuzz.example";
    request.strAccount = "fuzz";
    request.strPassword = "secret";
    return request;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    static QCoreApplication s_app(*pArgc, *pArgv);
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
    auto pSocket = std::make_unique<CScriptedSocket>();
    CScriptedSocket& socket = *pSocket;
    CPop3Session session(nullptr, std::move(pSocket));
    int nOutcomes = 0;
    QObject::connect(&session, &CMailSession::Finished, &session, [&](const CCheckOutcome& outcome) {
        ++nOutcomes;
        if (outcome.nNew > 0 && outcome.nMessages < 1)
            std::abort();
        if (outcome.vecNew.size() > static_cast<std::size_t>(std::max(outcome.nNew, 0)))
            std::abort();
    });
    session.Start(Request(), s_pSeen);

    while (input.remaining_bytes() > 0)
    {
        const std::uint8_t nStep = input.ConsumeIntegral<std::uint8_t>();
        if (nStep < 232)
        {
            // Mostly small pieces; now and then one longer than a read.
            const std::size_t nLength = nStep < 224 ? nStep % 64 : input.ConsumeIntegralInRange<std::size_t>(0, 45000);
            const std::string strPiece = input.ConsumeBytesAsString(nLength);
            if (session.IsRunning())
                socket.Deliver(strPiece);
        }
        else if (nStep < 240)
        {
            if (session.IsRunning())
                socket.DeliverFailure();
        }
        else if (nStep < 248)
        {
            if (session.IsRunning())
                socket.DeliverClose();
        }
        else
        {
            session.Start(Request(), s_pSeen);
        }
        // The outcomes and the session's own timers' zero waits.
        QCoreApplication::processEvents();
    }
    session.Abort();

    // Empty the register again for the next input.
    s_pSeen->Reset();
    s_pSeen->PurgeUnseen();
    s_pSeen->CommitMarks();
    return 0;
}
