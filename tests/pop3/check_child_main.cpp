// The child program of the register's kill test: one check of SERVER (as
// "host:port") for the account "bob", as the check core runs it, with the
// store named by VELMORA_STORE. Exits 0 once the check has ended.
#include "pop3/CPop3Session.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <QCoreApplication>

#include <cstdio>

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
    CPop3Session session;
    QObject::connect(&session, &CMailSession::Finished, &app, [] { QCoreApplication::exit(0); });
    CSessionRequest request;
    request.strServer = argv[1];
    request.strAccount = "bob";
    request.strPassword = "secret";
    session.Start(request, &seen);
    return QCoreApplication::exec();
}
