/*
 * Passes each reachability change Qt reports to a callback as online or not, and answers the same
 * question on demand. Start loads Qt's backend before constructing the watch, because the
 * constructor connects to the instance that loading creates.
 */
#include "net/CReachabilityWatch.h"

#include <QNetworkInformation>
#include <QObject>

std::unique_ptr<CReachabilityWatch> CReachabilityWatch::Start(std::function<void(bool)> fnOnChange)
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    return std::unique_ptr<CReachabilityWatch>(new CReachabilityWatch(std::move(fnOnChange)));
}

CReachabilityWatch::CReachabilityWatch(std::function<void(bool)> fnOnChange)
    : m_pContext(std::make_unique<QObject>())
{
    // m_pContext is the receiver, so destroying it with the watch ends the connection.
    QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, m_pContext.get(),
                     [fnOnChange = std::move(fnOnChange)](QNetworkInformation::Reachability eReachability) {
                         // Only Online counts as true; Local, Site and Unknown give false.
                         if (fnOnChange)
                             fnOnChange(eReachability == QNetworkInformation::Reachability::Online);
                     });
}

CReachabilityWatch::~CReachabilityWatch() = default;

bool CReachabilityWatch::IsOnline() const
{
    const QNetworkInformation* pInfo = QNetworkInformation::instance();
    return pInfo != nullptr && pInfo->reachability() == QNetworkInformation::Reachability::Online;
}
