// The program's settings record in the per-user store: loaded and saved as a
// whole value, each save in one transaction; the first run writes the
// defaults. The remembered password is CPasswordStore's, the seen-message
// register CSeenRegister's; this class also answers where the store lives and
// how it fares.
#pragma once

#include "settings/CSettingsRecord.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class CPasswordStore;

class CSettingsStore
{
public:
    // Reads every setting (the password and "Remember password" are left to
    // CPasswordStore::Load); on the first run (no settings key) writes the
    // complete set of defaults first. A store that cannot be used gives the
    // presets. The accepted certificate is the loaded server's. What the
    // store held is remembered for Save.
    CSettingsRecord Load();
    // Writes, in one transaction, each setting of record (but the password
    // and the accepted certificate) whose stored form differs from what the
    // store held at the last Load or Save, then the Run value likewise: a
    // value another writer changed meanwhile (an import) stays, unless
    // record changes it too. Before any Load, every value is written. With
    // pPasswords, the account's password (CPasswordStore::Save) in the same
    // transaction. ERROR_SUCCESS, or ERROR_BADDB when a write failed (told
    // as the store's failures are; the next Save tries those values again).
    long Save(const CSettingsRecord& record, CPasswordStore* pPasswords = nullptr);
    // The record as the last Load or Save left it (the defaults before any).
    const CSettingsRecord& Stored() const { return m_loaded; }

    // The fingerprint of the certificate the user accepted for strServer
    // (64 upper-case hexadecimal digits), or empty text when there is none
    // or the stored one is not a fingerprint.
    static std::string PinnedCertificate(const std::string& strServer);
    // Stores strSha256 as the accepted certificate of strServer.
    static void SetPinnedCertificate(const std::string& strServer, const std::string& strSha256);
    // strText as 64 upper-case hexadecimal digits: either case, with or
    // without colons between the pairs; empty text when it is no fingerprint.
    static std::string NormalizeFingerprint(const std::string& strText);

    // Sealing under the deployment's key: 160 uppercase hexadecimal characters.
    static std::string SealText(const std::string& strText);
    static std::string UnsealText(const std::string& strSealed);
    // True for the values the store holds sealed (the server name and the
    // password of the settings key); the key path compares without case.
    static bool IsSealedValue(const std::string& strKeyPath, const std::string& strName);

    // Empty while the store works; otherwise one sentence naming the store
    // file and why it cannot be used (the settings then hold their presets).
    static std::string StoreError();
    // The store's count of failed writes, the last one's reason, and whether
    // it failed because another writer held the store (worth another try).
    static std::uint64_t WriteFailures();
    static std::string LastWriteFailure();
    static bool LastWriteWasBusy();
    // The store file in use (the one OpenStore named).
    static std::string StorePath();

    // Where the program's store lives: $VELMORA_STORE when set and not empty,
    // else $XDG_CONFIG_HOME/velmora/store.sqlite3 (~/.config when unset);
    // empty when there is no home folder.
    static std::string StoreLocation();
    // Makes StoreLocation(), resolved now, the process's store; the programs
    // call it once when they start.
    static void OpenStore();

private:
    // The complete set of default values of a first run.
    static void WriteDefaultValues();

    // A value's type and data as the store holds them.
    struct CStored
    {
        std::uint32_t nType = 0;
        std::string strData;
        bool operator==(const CStored&) const = default;
    };
    // The record, the values of the settings key (std::nullopt: absent) and
    // the Run value's data as the last Load or Save left them; unknown (write
    // all) before the first.
    CSettingsRecord m_loaded;
    std::map<std::string, CStored> m_mapStored;
    std::optional<std::string> m_strStoredRun;
    bool m_bStoredKnown = false;
};
