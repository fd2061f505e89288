// The desktop's keyring (the Secret Service on the session bus) as the place
// of remembered passwords, through QtKeychain; each operation waits for the
// keyring's answer, a few seconds at most.
#pragma once

#include "settings/CPasswordVault.h"

#include <QString>

class CKeyringVault : public CPasswordVault
{
public:
    // Entries are kept under the service strService.
    explicit CKeyringVault(QString strService, int nTimeoutMs = 10000);

    bool IsAvailable() override;
    bool Read(const std::string& strKey, std::string& strPassword) override;
    bool Write(const std::string& strKey, const std::string& strPassword) override;
    bool Remove(const std::string& strKey) override;

private:
    QString m_strService;
    int m_nTimeoutMs;
};
