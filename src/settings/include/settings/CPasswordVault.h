// Where a remembered password can live outside the settings store: the
// desktop's keyring. The settings record uses it when one is installed and
// available, and keeps the sealed form in the store otherwise.
#pragma once

#include <functional>
#include <string>

class CPasswordVault
{
public:
    virtual ~CPasswordVault() = default;

    // These wait for the keyring's answer (a few seconds at most):
    // True when the keyring can be used now.
    virtual bool IsAvailable() = 0;
    // The password stored under strKey; false when there is none or the
    // keyring cannot be read.
    virtual bool Read(const std::string& strKey, std::string& strPassword) = 0;
    // Stores strPassword under strKey; false when the keyring refused it.
    virtual bool Write(const std::string& strKey, const std::string& strPassword) = 0;
    // Removes the entry under strKey (a missing one is no failure).
    virtual bool Remove(const std::string& strKey) = 0;

    // The same questions without waiting for the keyring: the answer comes
    // once, through fnAnswer, from the event loop when the keyring answers or
    // is given up. These defaults ask at once and answer before returning;
    // a keyring reached over a bus answers later.
    using AvailableAnswer = std::function<void(bool bAvailable)>;
    using ReadAnswer = std::function<void(bool bFound, const std::string& strPassword)>;
    enum class EWrite
    {
        Stored,       // the keyring holds the password now
        Unavailable,  // no keyring runs (none was asked)
        Refused,      // the keyring said no (locked, cancelled, failing)
        NoAnswer,     // given up after the time limit
    };
    using WriteAnswer = std::function<void(EWrite eWrite)>;
    virtual void QueryAvailable(AvailableAnswer fnAnswer) { fnAnswer(IsAvailable()); }
    virtual void ReadLater(const std::string& strKey, ReadAnswer fnAnswer)
    {
        std::string strPassword;
        const bool bFound = Read(strKey, strPassword);
        fnAnswer(bFound, strPassword);
    }
    // After EWrite::NoAnswer, fnLate gets the keyring's own answer (Stored or
    // Refused) if it comes after all.
    virtual void WriteLater(const std::string& strKey, const std::string& strPassword, WriteAnswer fnAnswer,
                            WriteAnswer /*fnLate*/)
    {
        if (!IsAvailable())
            fnAnswer(EWrite::Unavailable);
        else
            fnAnswer(Write(strKey, strPassword) ? EWrite::Stored : EWrite::Refused);
    }
    virtual void RemoveLater(const std::string& strKey) { Remove(strKey); }
};
