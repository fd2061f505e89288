#include "settings/CPasswordStore.h"

#include "settings/StoredValues.h"

#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"
#include "core/CTranslation.h"

#include <unistd.h>
#include <utility>

using namespace StoredValues;

namespace
{
// The keyring writes of this process under way: a copy cannot wait for itself.
int s_nWritesUnderWay = 0;

// How often a Load looks whether another copy's write has ended.
constexpr int WAIT_STEP_MS = 50;

std::string KeyOf(const std::string& strKept)
{
    return strKept.substr(0, strKept.find('\0'));
}
}  // namespace

CPasswordStore::CPasswordStore(CPasswordVault* pVault) : m_pVault(pVault) {}

CPasswordStore::~CPasswordStore()
{
    // A write under way is answered to nobody now.
    if (!m_strVaultWriting.empty())
        --s_nWritesUnderWay;
}

std::string CPasswordStore::VaultKey(const CAccountSettings& account)
{
    return account.strServer + " " + account.strAccount;
}

std::string CPasswordStore::LockName() const
{
    return ProductKeyPath() + "\\password " + VaultKey(m_account);
}

bool CPasswordStore::IsStoredElsewhere() const
{
    if (s_nWritesUnderWay > 0)
        return false;
    const std::string strStore = CRegistryStore::Get().GetPath();
    if (strStore.empty())
        return false;
    CStoreLock probe;
    return probe.TryLock(strStore + ".lock", LockName()) == ERROR_LOCK_VIOLATION;
}

void CPasswordStore::ReadNow(std::optional<std::int32_t>& nFlag, std::optional<std::string>& strClave)
{
    CRegKey key;
    std::uint32_t nNumber = 0;
    std::string strText;
    const bool bOpen = key.Open(SettingsKeyPath()) == ERROR_SUCCESS;
    nFlag = bOpen && key.QueryDword(VAL_REMEMBER, nNumber) == ERROR_SUCCESS
                ? std::optional<std::int32_t>(static_cast<std::int32_t>(nNumber))
                : std::nullopt;
    strClave = bOpen && key.QueryString(VAL_PASSWORD, strText) == ERROR_SUCCESS ? std::optional<std::string>(strText)
                                                                                 : std::nullopt;
}

void CPasswordStore::ReadStored(CAccountSettings& account)
{
    ReadNow(m_nStoredFlag, m_strStoredClave);
    m_bStoredKnown = true;
    m_bFlagChanged = m_bClaveChanged = false;
    m_nStoredRemember = m_nStoredFlag.value_or(0);
    account.bRememberPassword = m_nStoredRemember != 0;
    account.strPassword = m_nStoredRemember != 0 ? Unseal(m_strStoredClave.value_or(std::string())) : std::string();
    m_ePlace = account.strPassword.empty() ? EPlace::None : EPlace::Sealed;
}

void CPasswordStore::Load(CAccountSettings& account, ERead eRead, const std::function<void()>& fnWaiting)
{
    m_account = account;
    ReadStored(account);
    // Another copy has the keyring store this password now: its "Clave" is
    // written once the keyring answered. Read again then.
    if (eRead == ERead::Now && m_nStoredRemember != 0 && m_pVault != nullptr && IsStoredElsewhere())
    {
        if (fnWaiting)
            fnWaiting();
        for (int nWaited = 0; nWaited < KEYRING_WAIT_MS && IsStoredElsewhere(); nWaited += WAIT_STEP_MS)
            ::usleep(WAIT_STEP_MS * 1000);
        ReadStored(account);
    }
    // An empty "Clave" with the password remembered: it is in the keyring.
    m_bKeptUnread = false;
    if (m_nStoredRemember != 0 && account.strPassword.empty() && m_pVault != nullptr)
    {
        std::string strKept;
        if (eRead == ERead::Later)
        {
            m_bKeptUnread = true;
            m_ePlace = EPlace::Keyring;
        }
        else if (m_pVault->Read(VaultKey(account), strKept))
        {
            account.strPassword = strKept;
            m_strVaultKept = VaultKey(account) + '\0' + strKept;
            m_ePlace = EPlace::Keyring;
        }
    }
    m_account = account;
}

void CPasswordStore::ReadKept(std::function<void(const std::string&)> fnDone)
{
    if (!m_bKeptUnread || m_pVault == nullptr)
    {
        m_bKeptUnread = false;
        fnDone(std::string());
        return;
    }
    const std::string strKey = VaultKey(m_account);
    const std::weak_ptr<int> pAlive = m_pAlive;
    m_pVault->ReadLater(strKey, [this, pAlive, strKey, fnDone = std::move(fnDone)](bool bFound,
                                                                                   const std::string& strKept) {
        if (pAlive.expired())
            return;
        m_bKeptUnread = false;
        if (bFound)
            m_strVaultKept = strKey + '\0' + strKept;
        // Another server or account meanwhile: not its password.
        const bool bSame = bFound && strKey == VaultKey(m_account);
        if (bSame && m_account.strPassword.empty())
            m_account.strPassword = strKept;
        else if (!bFound && m_account.strPassword.empty() && m_ePlace == EPlace::Keyring)
            m_ePlace = EPlace::None;
        fnDone(bSame ? strKept : std::string());
    });
}

long CPasswordStore::Save(const CAccountSettings& account)
{
    // "GuardarClave" as loaded while the box stays as it was.
    if (account.bRememberPassword != (m_nStoredRemember != 0))
    {
        m_nStoredRemember = account.bRememberPassword ? 1 : 0;
        m_bFlagChanged = true;
    }
    if (account.bRememberPassword != m_account.bRememberPassword || account.strPassword != m_account.strPassword ||
        VaultKey(account) != VaultKey(m_account))
        m_bClaveChanged = true;
    m_account = account;
    return Store(true);
}

long CPasswordStore::Store(bool bMayAskVault)
{
    // A remembered password goes to the keyring where there is one; the store
    // then holds the empty text sealed, which every Velmora reads as "none".
    // Without a keyring, or when it refuses, the password is sealed as ever.
    const bool bRemembered = m_nStoredRemember == 1 && !m_account.strPassword.empty();
    std::string strStored = m_nStoredRemember == 1 ? m_account.strPassword : std::string();
    bool bWriteClave = true;
    EPlace ePlace = bRemembered ? EPlace::Sealed : EPlace::None;
    if (m_pVault != nullptr && (bMayAskVault || !bRemembered))
    {
        const std::string strKey = VaultKey(m_account);
        const std::string strKept = strKey + '\0' + strStored;
        if (bRemembered && strKept == m_strVaultKept)
        {
            // Each check stores the form: the keyring is written only when
            // the password or its key changed.
            strStored.clear();
            ePlace = EPlace::Keyring;
        }
        else if (bRemembered && !m_strVaultWriting.empty())
        {
            // The answer to the write under way decides (OnWritten).
            bWriteClave = false;
            ePlace = EPlace::Waiting;
        }
        else if (bRemembered && !m_bVaultRefused)
        {
            // "Clave" stays as it is until the keyring answers; meanwhile
            // another copy that needs the password waits for the answer.
            const std::string strStore = CRegistryStore::Get().GetPath();
            if (!strStore.empty())
                m_lock.TryLock(strStore + ".lock", LockName());
            m_strVaultWriting = strKept;
            ++s_nWritesUnderWay;
            const std::weak_ptr<int> pAlive = m_pAlive;
            m_pVault->WriteLater(
                strKey, strStored,
                [this, pAlive, strKept](CPasswordVault::EWrite eWrite) {
                    if (!pAlive.expired())
                        OnWritten(strKept, eWrite);
                },
                [this, pAlive, strKept](CPasswordVault::EWrite eWrite) {
                    if (!pAlive.expired())
                        OnLateWrite(strKept, eWrite);
                });
            // A keyring that answered at once has decided and stored already.
            if (m_strVaultWriting.empty())
                return m_nLastResult;
            bWriteClave = false;
            ePlace = EPlace::Waiting;
        }
        else if (bRemembered)
        {
            // Refused earlier: not asked again, sealed meanwhile.
            ePlace = EPlace::SealedRefused;
        }
        if (!bRemembered && !m_strVaultKept.empty())
        {
            // No longer remembered: out of the keyring.
            m_pVault->RemoveLater(KeyOf(m_strVaultKept));
            m_strVaultKept.clear();
        }
    }
    m_ePlace = ePlace;
    // A value is written when it is not what the store holds, and either
    // the account changed it or nobody else did since this store read or
    // wrote it (an import's value stays otherwise).
    CValueWrite write(SettingsKeyPath());
    std::optional<std::int32_t> nFlagNow;
    std::optional<std::string> strClaveNow;
    ReadNow(nFlagNow, strClaveNow);
    const std::string strClave = Seal(strStored);
    bWriteClave = bWriteClave && strClaveNow != strClave &&
                  (!m_bStoredKnown || m_bClaveChanged || strClaveNow == m_strStoredClave);
    const bool bWriteFlag = nFlagNow != m_nStoredRemember &&
                            (!m_bStoredKnown || m_bFlagChanged || nFlagNow == m_nStoredFlag);
    if (bWriteClave)
        write.Text(VAL_PASSWORD, strClave);
    if (bWriteFlag)
        write.Number(VAL_REMEMBER, m_nStoredRemember);
    m_nLastResult = write.Finish(QT_TRANSLATE_NOOP("CSettings", "the password could not be saved"));
    if (m_nLastResult == ERROR_SUCCESS)
    {
        if (bWriteClave || strClaveNow == strClave)
        {
            m_strStoredClave = strClave;
            m_bClaveChanged = false;
        }
        if (bWriteFlag || nFlagNow == m_nStoredRemember)
        {
            m_nStoredFlag = m_nStoredRemember;
            m_bFlagChanged = false;
        }
    }
    return m_nLastResult;
}

void CPasswordStore::OnWritten(const std::string& strWritten, CPasswordVault::EWrite eWrite)
{
    m_strVaultWriting.clear();
    --s_nWritesUnderWay;
    bool bFirstRefusal = false;
    if (eWrite == CPasswordVault::EWrite::Stored)
    {
        if (!m_strVaultKept.empty() && KeyOf(m_strVaultKept) != KeyOf(strWritten))
            m_pVault->RemoveLater(KeyOf(m_strVaultKept));  // the server or the account changed
        m_strVaultKept = strWritten;
    }
    else if (eWrite != CPasswordVault::EWrite::Unavailable)
    {
        // Refused or mute (locked, with nobody to unlock it): not asked again;
        // the password is sealed in the store meanwhile.
        m_bVaultRefused = true;
        bFirstRefusal = !std::exchange(m_bRefusalTold, true);
    }
    // The account as it is now decides what "Clave" holds (it may have
    // moved on meanwhile). Without a keyring, the sealed form.
    Store(eWrite != CPasswordVault::EWrite::Unavailable);
    m_lock.Unlock();
    if (m_fnPlaceChanged)
        m_fnPlaceChanged(m_ePlace, bFirstRefusal);
}

void CPasswordStore::OnLateWrite(const std::string& strWritten, CPasswordVault::EWrite eWrite)
{
    // The keyring took the password after all (its prompt was answered
    // late): it is used, unless another write is under way.
    if (eWrite != CPasswordVault::EWrite::Stored || !m_strVaultWriting.empty())
        return;
    m_bVaultRefused = false;
    m_strVaultKept = strWritten;
    Store(true);
    if (m_fnPlaceChanged)
        m_fnPlaceChanged(m_ePlace, false);
}

void CPasswordStore::QueryKeyring(const std::function<void(bool)>& fnAnswer) const
{
    if (m_pVault == nullptr)
        fnAnswer(false);
    else
        m_pVault->QueryAvailable(fnAnswer);
}
