// The program's one settings record: account, interval and new-mail choices,
// loaded from and saved to the per-user store, plus the seen-message register.
#pragma once

#include "mail/ISeenRegister.h"
#include "store/CStoreLock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>


class CPasswordVault;

class CSettings : public ISeenRegister
{
public:
    // When the constructor takes a remembered password that lives in the
    // keyring: at once, waiting for the keyring (KEPT_PASSWORD_NOW), or not
    // yet: ReadKeptPassword fetches it without waiting (KEPT_PASSWORD_LATER).
    enum EKeptPassword
    {
        KEPT_PASSWORD_NOW,
        KEPT_PASSWORD_LATER,
    };
    // Sets the sealing key, then loads the store (writing the defaults on the
    // first run).
    explicit CSettings(EKeptPassword eKept = KEPT_PASSWORD_NOW);
    virtual ~CSettings();

    // Reads every setting from the store; on the first run (no settings key)
    // writes the defaults first. Called by the constructor only.
    void LoadFromRegistry();
    // Writes the complete set of default values. Called on the first run.
    void WriteDefaultValues();
    // Writes every setting but the password, then the Run value. Returns 0.
    int SaveToRegistry();
    // Writes "Clave" and "GuardarClave". Returns 0. With a keyring installed
    // and available, a remembered password goes there (under "<server>
    // <account>") and "Clave" holds the empty text sealed; a password no
    // longer remembered is removed from it.
    int SavePassword();
    // SaveToRegistry and SavePassword in one transaction, so that a busy
    // store costs one wait, not one per value. ERROR_SUCCESS or the error.
    long SaveRecord();

    // The keyring the record keeps remembered passwords in; null (the
    // default): none, the password is sealed in the store. Not owned.
    static void SetPasswordVault(CPasswordVault* pVault);
    static bool IsPasswordVaultAvailable();
    // The same without waiting: fnAnswer gets it once the keyring answered
    // (perhaps before this returns).
    static void QueryPasswordVault(std::function<void(bool bAvailable)> fnAnswer);

    // KEPT_PASSWORD_LATER: true while the remembered password is in the
    // keyring and not read yet (GetPassword is empty meanwhile).
    bool IsKeptPasswordUnread() const { return m_bKeptUnread; }
    // Reads it without waiting; fnDone runs once the keyring answered or was
    // given up (at once when nothing is unread), with the password in the
    // record when it was found and none was set meanwhile. Not after the
    // record is gone.
    void ReadKeptPassword(std::function<void()> fnDone);

    // Sealing under m_strSealKey: 160 uppercase hexadecimal characters.
    std::string SealText(const std::string& strText) const;
    std::string UnsealText(const std::string& strSealed) const;

    // The seen-message register of the current server and account, read and
    // written once per check:
    // Reads the register in one query and notes whether it exists; starts
    // the check's marks, every entry unmarked ("0").
    void ResetSeenMarks();
    // Marks strUid seen in this check; true when the id is new: unknown (or
    // empty) in a register that existed at the reset, and not marked before
    // in this check. Nothing is written yet.
    bool MarkSeen(const std::string& strUid) override;
    // The scan completed: the commit deletes every entry not marked.
    void PurgeUnseen() override;
    // Writes the check in one transaction and ends it: with the purge, the
    // register becomes exactly the marked ids, all "1" (only what changes is
    // written); without it (an empty mailbox), every entry is marked "0" and
    // the marked ids "1". ERROR_SUCCESS, or the store's error: the register
    // is then as it was before the check.
    long CommitSeenMarks();
    // Ends a check that did not complete without writing: the register stays
    // as it was before the check.
    void DiscardSeenMarks();
    // The register of the current server and account for one check alone:
    // an exclusive lock, shared by every process of the user, until
    // UnlockRegister (or the process's end). ERROR_SUCCESS, also when the
    // store has no folder to hold the lock file (nothing to share then);
    // ERROR_LOCK_VIOLATION while another check holds it.
    long LockRegister();
    void UnlockRegister();

    // The same register as the check core sees it.
    ELock Lock() override;
    void Unlock() override { UnlockRegister(); }
    void Reset() override { ResetSeenMarks(); }
    bool Commit(std::string& strError) override;
    void Discard() override { DiscardSeenMarks(); }

    std::string GetServer() const { return m_strServerHost; }
    int SetServer(const std::string& strServer);
    std::string GetAccount() const { return m_strUserName; }
    int SetAccount(const std::string& strAccount);
    std::string GetPassword() const { return m_strUserPassword; }
    int SetPassword(const std::string& strPassword, int bRemember);
    int GetRememberPassword() const { return m_bRememberPwd; }
    int GetInterval() const { return m_nCheckMinutes; }
    int SetInterval(int nMinutes);
    std::string GetMailProgram() const { return m_strMailProgramFN; }
    int SetMailProgram(const std::string& strPath);
    std::string GetSoundFile() const { return m_strSoundFN; }
    int SetSoundFile(const std::string& strPath);
    int GetStartWithWindows() const { return m_bRunAtStartup; }
    int SetStartWithWindows(int bRun);
    int GetPlaySound() const { return m_bPlaySoundOnMail; }
    int SetPlaySound(int bPlay);
    int GetStartMailClient() const { return m_bStartMailPrg; }
    int SetStartMailClient(int bStart);
    int GetUseDefaultSound() const { return m_bUseDefSound; }
    int SetUseDefaultSound(int bUse);
    // The connection kind: 0 clear text, 1 STARTTLS, 2 TLS from the first byte.
    int GetSecurity() const { return m_nSecurity; }
    int SetSecurity(int nSecurity);
    // A PEM file of further trusted authorities; empty for none.
    std::string GetCaFile() const { return m_strCaFile; }
    int SetCaFile(const std::string& strPath);

    // The fingerprint of the certificate the user accepted for the current
    // server (64 upper-case hexadecimal digits), or empty text when there is
    // none or the stored one is not a fingerprint.
    std::string GetPinnedCertificate() const;
    // Stores strSha256 as the accepted certificate of the current server.
    void SetPinnedCertificate(const std::string& strSha256);
    // strText as 64 upper-case hexadecimal digits: either case, with or
    // without colons between the pairs; empty text when it is no fingerprint.
    static std::string NormalizeFingerprint(const std::string& strText);

    // "bDesktopNotify": notices through the desktop's notification service
    // (1), always in the program's own window (0), or chosen by the program
    // (DESKTOP_NOTIFY_AUTO, while the value is absent).
    static constexpr int DESKTOP_NOTIFY_AUTO = -1;
    int GetDesktopNotify() const { return m_nDesktopNotify; }
    int SetDesktopNotify(int nChoice);

    // "bCloseNoticeShown": the user has been told once that the window's
    // close box leaves the program running (1; absent or 0: not yet). Apart
    // from the record: read from and written to the store at the call.
    static bool WasCloseNoticeShown();
    static void SetCloseNoticeShown();

    // Empty while the store works; otherwise one sentence naming the store
    // file and why it cannot be used (the settings then hold their presets).
    std::string GetStoreError() const;
    // The store's count of failed writes, the last one's reason, and whether
    // it failed because another writer held the store (worth another try).
    std::uint64_t GetStoreWriteFailures() const;
    std::string GetLastWriteFailure() const;
    bool LastWriteWasBusy() const;
    // The store file in use (the one OpenStore named).
    std::string GetStorePath() const;

    // True for the values the store holds sealed (the server name and the
    // password of the settings key); the key path compares without case.
    static bool IsSealedValue(const std::string& strKeyPath, const std::string& strName);

    // Where the program's store lives: $VELMORA_STORE when set and not empty,
    // else $XDG_CONFIG_HOME/velmora/store.sqlite3 (~/.config when unset);
    // empty when there is no home folder.
    static std::string StoreLocation();
    // Makes StoreLocation(), resolved now, the process's store; the programs
    // call it once when they start.
    static void OpenStore();

private:
    static std::string SettingsKeyPath();
    // The keyring's key of the password: the server as typed, a space, the account.
    std::string VaultKey() const;
    static CPasswordVault* s_pVault;
    static bool s_bVaultRefused;  // a write failed: sealed in the store for this run
    // The key and password the keyring holds from this record ("key\0password"),
    // empty while it holds none.
    std::string m_strVaultKept;
    EKeptPassword m_eKept = KEPT_PASSWORD_NOW;
    bool m_bKeptUnread = false;
    // Alive as long as the record: a keyring answer after its end is dropped.
    std::shared_ptr<int> m_pAlive = std::make_shared<int>(0);
    // The register's key path for the current server and account, built (the
    // server sealed) again only when one of them changed since the last call.
    const std::string& RegisterKeyPath();
    // The server's own key (Software\Velmora\<sealed server>).
    std::string ServerKeyPath() const;
    static std::string ProductName();
    static std::string RunValueData();

    std::string m_strServerHost;
    std::string m_strUserName;
    std::string m_strUserPassword;
    std::int32_t m_nCheckMinutes = 5;
    std::string m_strMailProgramFN;
    std::string m_strSoundFN;
    std::int32_t m_bRememberPwd = 0;
    std::int32_t m_bRunAtStartup = 0;
    std::int32_t m_bPlaySoundOnMail = 1;
    std::int32_t m_bStartMailPrg = 0;
    std::int32_t m_bUseDefSound = 1;
    std::int32_t m_nSecurity = 0;
    std::string m_strCaFile;
    std::int32_t m_nDesktopNotify = DESKTOP_NOTIFY_AUTO;
    std::string m_strSealKey;
    bool m_bRegisterNew = false;
    // The check's working set, from ResetSeenMarks to the commit or discard:
    // every id of the register and every id marked, with MARK_ flags.
    std::unordered_map<std::string, std::uint8_t> m_mapMarks;
    bool m_bMarksOpen = false;
    bool m_bPurge = false;
    std::int64_t m_nReadVersion = -1;       // the store's data version before the read
    std::size_t m_nLastRegisterSize = 0;    // entries of the last check, to size the next
    // The cached register key path and the server and account it was built for.
    std::string m_strRegisterPath;
    std::string m_strRegisterServer;
    std::string m_strRegisterAccount;
    CStoreLock m_registerLock;
};
