// The network's reachability as QNetworkInformation's backend tells it, in
// the network module.
#pragma once

#include "platform/net/CNetModule.h"

#include <functional>
#include <memory>

class QObject;

class CQtReachabilityWatch final : public CReachabilityWatch
{
public:
    // The watch, or nullptr when no backend that tells reachability loads.
    static std::unique_ptr<CReachabilityWatch> Start(std::function<void(bool bOnline)> fnOnChange);
    ~CQtReachabilityWatch() override;

    bool IsOnline() const override;

private:
    explicit CQtReachabilityWatch(std::function<void(bool bOnline)> fnOnChange);

    std::unique_ptr<QObject> m_pContext;  // receiver of the backend's changes; they end with it
};
