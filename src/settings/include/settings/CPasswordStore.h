// The remembered password of the account: in the desktop's keyring (the
// injected CPasswordVault) under "<server> <account>", with "Clave" holding
// the empty text sealed; sealed in "Clave" when no keyring runs or it refused;
// "GuardarClave" says whether it is remembered at all. The keyring is never
// waited for on the way out: its answer decides later what "Clave" holds.
#pragma once

#include "store/CStoreLock.h"
#include "settings/CPasswordVault.h"
#include "settings/CSettingsRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CPasswordStore
{
public:
    // Where the remembered password is kept.
    enum class EPlace
    {
        None,           // nowhere: not remembered, or the keyring had no entry
        Keyring,        // in the desktop's keyring
        Waiting,        // the keyring is asked to keep it, and has not answered
        Sealed,         // sealed in the store: no keyring runs, or an older store held it so
        SealedRefused,  // sealed in the store: the keyring refused it or gave no answer
    };
    // When Load takes a password the keyring keeps: at once, waiting for the
    // keyring, or later, through ReadKept, without waiting.
    enum class ERead
    {
        Now,
        Later,
    };
    // How long Load waits for another copy of the program that has the
    // keyring store the password now (a little longer than the keyring's
    // own time limit).
    static constexpr int KEYRING_WAIT_MS = 15000;

    // pVault: the keyring, or nullptr for none (the password sealed in the
    // store). Not owned; it outlives the store.
    explicit CPasswordStore(CPasswordVault* pVault = nullptr);
    ~CPasswordStore();
    CPasswordStore(const CPasswordStore&) = delete;
    CPasswordStore& operator=(const CPasswordStore&) = delete;

    // Reads "GuardarClave" and "Clave" into account.bRememberPassword and
    // account.strPassword (its server and account name say whose password
    // the keyring keeps). ERead::Now: a password that another copy has the
    // keyring store right now is waited for first (fnWaiting told so),
    // KEYRING_WAIT_MS at most; one the keyring keeps is read, waiting for it.
    // ERead::Later: IsKeptUnread until ReadKept.
    void Load(CAccountSettings& account, ERead eRead = ERead::Now, const std::function<void()>& fnWaiting = nullptr);
    // ERead::Later: true while the remembered password is in the keyring
    // and not read yet (the account's password is empty meanwhile).
    bool IsKeptUnread() const { return m_bKeptUnread; }
    // Reads it without waiting; fnDone gets it once the keyring answered or
    // was given up (empty when none was found, or the account's server or
    // account name changed meanwhile), at once when nothing is unread. Not
    // after the store is gone.
    void ReadKept(std::function<void(const std::string& strPassword)> fnDone);

    // Writes "GuardarClave" and "Clave" for account, in one transaction (the
    // caller's, when one is open); a remembered password goes to the keyring
    // where one runs, which is asked only when the password or its key
    // changed and not again in this run once it refused. While the keyring is
    // asked (EPlace::Waiting) "Clave" keeps what it held, and another copy's
    // Load waits for the answer; "Clave" is written as the answer says. A
    // password no longer remembered is removed from the keyring. A value
    // that another writer changed since the last Load or Save (an import) is
    // written only when account changed it too.
    // ERROR_SUCCESS or the store's error.
    long Save(const CAccountSettings& account);
    // The transaction that held Save's writes failed after all: the next
    // Save writes both values again.
    void ForgetStored() { m_bStoredKnown = false; }

    EPlace Place() const { return m_ePlace; }
    // Told of each change of the place after the keyring answered;
    // bFirstRefusal the first time in the store's life that the keyring
    // refused (or gave no answer), which the user is told once.
    void SetPlaceHandler(std::function<void(EPlace ePlace, bool bFirstRefusal)> fnChanged)
    {
        m_fnPlaceChanged = std::move(fnChanged);
    }
    // Whether a keyring runs, without waiting (false without a vault).
    void QueryKeyring(const std::function<void(bool bAvailable)>& fnAnswer) const;

private:
    // The keyring's key of the account's password: the server as typed, a
    // space, the account name.
    static std::string VaultKey(const CAccountSettings& account);
    std::string LockName() const;
    // True when another copy holds the lock of m_account's password.
    bool IsStoredElsewhere() const;
    // "GuardarClave" and "Clave" into account.
    void ReadStored(CAccountSettings& account);
    // The two values as the store holds them now.
    static void ReadNow(std::optional<std::int32_t>& nFlag, std::optional<std::string>& strClave);
    // Save for m_account; without bMayAskVault, a remembered password is
    // sealed in the store (no keyring runs).
    long Store(bool bMayAskVault);
    // The keyring answered the write of strWritten ("key\0password").
    void OnWritten(const std::string& strWritten, CPasswordVault::EWrite eWrite);
    void OnLateWrite(const std::string& strWritten, CPasswordVault::EWrite eWrite);

    CPasswordVault* const m_pVault;
    // The account as last loaded or saved: what an answer of the keyring
    // is measured against.
    CAccountSettings m_account;
    // "GuardarClave" as loaded: any number but 0 reads as remembered, only 1
    // keeps the password (an older program's rule).
    std::int32_t m_nStoredRemember = 0;
    // "GuardarClave" and "Clave" as the store held them at the last Load or
    // as this store last wrote them (std::nullopt: absent or of another
    // type); unknown before the first. The account changed what each holds
    // and it is not written yet.
    std::optional<std::int32_t> m_nStoredFlag;
    std::optional<std::string> m_strStoredClave;
    bool m_bStoredKnown = false;
    bool m_bFlagChanged = false;
    bool m_bClaveChanged = false;
    EPlace m_ePlace = EPlace::None;
    bool m_bKeptUnread = false;
    long m_nLastResult = 0;  // of the last write of "GuardarClave" and "Clave"
    // The key and password the keyring holds from this store
    // ("key\0password"), empty while it holds none; the one it is asked to
    // store now, empty while none.
    std::string m_strVaultKept;
    std::string m_strVaultWriting;
    // The keyring refused (or gave no answer): not asked again; the first
    // refusal was handed to the place handler.
    bool m_bVaultRefused = false;
    bool m_bRefusalTold = false;
    std::function<void(EPlace, bool)> m_fnPlaceChanged;
    // Held while the keyring is asked: other copies wait for its answer.
    CStoreLock m_lock;
    // Alive as long as the store: a keyring answer after its end is dropped.
    std::shared_ptr<int> m_pAlive = std::make_shared<int>(0);
};
