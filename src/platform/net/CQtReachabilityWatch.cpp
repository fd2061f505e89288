// The reachability watch of the network module: CReachabilityWatch on
// QNetworkInformation's backend.
#include "platform/net/CQtReachabilityWatch.h"

#include <QNetworkInformation>
#include <QObject>

std::unique_ptr<CReachabilityWatch> CQtReachabilityWatch::Start(std::function<void(bool)> fnOnChange)
{
    // The backend has to load first: QNetworkInformation::instance() is null until then, and the
    // constructor connects to it unchecked.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    // make_unique cannot reach the private constructor, so it is called here with new.
    return std::unique_ptr<CReachabilityWatch>(new CQtReachabilityWatch(std::move(fnOnChange)));
}

CQtReachabilityWatch::CQtReachabilityWatch(std::function<void(bool)> fnOnChange)
    : m_pContext(std::make_unique<QObject>())
{
    QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, m_pContext.get(),
                     [fnOnChange = std::move(fnOnChange)](QNetworkInformation::Reachability eReachability) {
                         // Only Online is told as true. A change from Disconnected to Site still
                         // calls back, with false both times.
                         if (fnOnChange)
                             fnOnChange(eReachability == QNetworkInformation::Reachability::Online);
                     });
}

CQtReachabilityWatch::~CQtReachabilityWatch() = default;

bool CQtReachabilityWatch::IsOnline() const
{
    const QNetworkInformation* pInfo = QNetworkInformation::instance();
    return pInfo != nullptr && pInfo->reachability() == QNetworkInformation::Reachability::Online;
}
