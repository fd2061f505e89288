// The child program of the register's kill test: one check of SERVER (as
// "host:port") for the account "bob", as the main window runs it, with the
// store named by VELMORA_STORE. Exits 0 once the check has closed.
#include "pop3/CPop3Socket.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <QCoreApplication>

#include <cstdio>

namespace
{
class CQuitOnClose : public CPop3Owner
{
public:
    void OnPop3Event(int nCode) override
    {
        if (nCode == EV_CLOSE)
            QCoreApplication::exit(0);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s HOST:PORT\n", argv[0]);
        return 2;
    }
    CSettingsStore::OpenStore();
    CSeenRegister seen(argv[1], "bob");
    CQuitOnClose owner;
    CPop3Socket pop3;
    pop3.SetOwner(&owner);
    pop3.SetRegister(&seen);
    pop3.SetCredentials("bob", "secret");
    pop3.Create(0, SOCK_STREAM, FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE, nullptr);
    pop3.Connect(argv[1], 110);
    return QCoreApplication::exec();
}
