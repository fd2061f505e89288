// Whether the network is reachable, as the platform's backend behind
// QNetworkInformation tells it, and each change of it.
#pragma once

#include <functional>
#include <memory>

class QObject;

class CReachabilityWatch
{
public:
    // The watch, fnOnChange(bOnline) from the event loop at each change; or
    // nullptr when no backend that tells reachability loads.
    static std::unique_ptr<CReachabilityWatch> Start(std::function<void(bool bOnline)> fnOnChange);
    ~CReachabilityWatch();

    bool IsOnline() const;

private:
    explicit CReachabilityWatch(std::function<void(bool bOnline)> fnOnChange);

    std::unique_ptr<QObject> m_pContext;  // receiver of the backend's changes; they end with it
};
