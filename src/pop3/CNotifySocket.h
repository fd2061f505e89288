// A platform socket that tells its owner of every notification through
// CPop3Owner::OnPop3Event, as one of the EV_ codes below.
#pragma once

#include "platform/net/CAsyncSocket.h"
#include "pop3/CPop3Owner.h"

// Event codes passed to OnPop3Event (4 is never sent).
constexpr int EV_ACCEPT = 0;
constexpr int EV_CLOSE = 1;
constexpr int EV_CONNECT = 2;
constexpr int EV_RECEIVE = 3;
constexpr int EV_STAT = 5;
constexpr int EV_STAT_DONE = 6;
constexpr int EV_RESULT = 7;

class CNotifySocket : public CAsyncSocket
{
public:
    // The owner told of every event; not owned. Set before every connection.
    void SetOwner(CPop3Owner* pOwner) { m_pOwner = pOwner; }

protected:
    // Each tells the owner EV_RECEIVE, EV_ACCEPT, EV_CONNECT or EV_CLOSE when
    // nErrorCode is 0 and does nothing at all otherwise.
    void OnReceive(int nErrorCode) override;
    void OnAccept(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

    CPop3Owner* m_pOwner = nullptr;
};
