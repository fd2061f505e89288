// The desktop's keyring (the Secret Service on the session bus) as the place
// of remembered passwords, through QtKeychain. Read, Write and Remove wait for
// the keyring's answer, a few seconds at most, on a loop of their own;
// QueryAvailable, ReadLater, WriteLater and RemoveLater never wait: the event
// loop runs on until the answer, or the same time out.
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
    void QueryAvailable(AvailableAnswer fnAnswer) override;
    void ReadLater(const std::string& strKey, ReadAnswer fnAnswer) override;
    void WriteLater(const std::string& strKey, const std::string& strPassword, WriteAnswer fnAnswer,
                    WriteAnswer fnLate) override;
    void RemoveLater(const std::string& strKey) override;

private:
    QString m_strService;
    int m_nTimeoutMs;
};
