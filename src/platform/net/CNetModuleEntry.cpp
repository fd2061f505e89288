// The network module's entry: the socket engines and the reachability watch,
// on Qt Network.
#include "platform/net/CNetModule.h"
#include "platform/net/CQtReachabilityWatch.h"
#include "platform/net/CQtSocketEngine.h"

namespace
{
class CQtNetModule final : public CNetModule
{
public:
    std::unique_ptr<CSocketEngine> CreateSocket(CSocketEvents& events) override
    {
        return std::make_unique<CQtSocketEngine>(events);
    }

    std::unique_ptr<CReachabilityWatch> WatchReachability(std::function<void(bool)> fnOnChange) override
    {
        return CQtReachabilityWatch::Start(std::move(fnOnChange));
    }
};
}  // namespace

extern "C" __attribute__((visibility("default"))) CNetModule* VelmoraNetModule()
{
    static CQtNetModule s_module;
    return &s_module;
}
