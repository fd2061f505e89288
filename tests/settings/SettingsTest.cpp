// The settings record against a real store in a temporary folder.
#include "StoreValues.h"

#include "DeploymentSettings.h"
#include "fixtures/CTempStore.h"
#include "fixtures/ServerInstance.h"
#include "registry/CAutostartEntry.h"
#include "registry/CRegKey.h"
#include "res/CStringTable.h"
#include "settings/CPasswordStore.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"
#include "sealing/Sealing.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <cctype>
#include <iterator>
#include <optional>

namespace
{
const char* const SETTINGS_KEY = "Software\\Velmora\\Defaults";

std::string Seal(const std::string& strText)
{
    return SealTextWithKey(std::string(VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES), strText);
}

// A settings key as an earlier run or another program left it.
void WriteSettingsKey(const StoreValueMap& mapValues)
{
    CRegKey key;
    ASSERT_EQ(key.Create(SETTINGS_KEY), ERROR_SUCCESS);
    for (const auto& [strName, value] : mapValues)
        ASSERT_EQ(key.SetValue(strName, value.first, value.second), ERROR_SUCCESS);
}

StoreValueMap CompleteKey()
{
    return {
        {"Servidor", Sz(Seal("mail.example.org"))},
        {"Usuario", Sz("ana")},
        {"Clave", Sz(Seal("s3cret"))},
        {"GuardarClave", Dword(1)},
        {"BuscarCada", Dword(12)},
        {"MailProgramFN", Sz("/usr/bin/thunderbird")},
        {"SoundFN", Sz("/home/ana/ding.wav")},
        {"bPlaySound", Dword(0)},
        {"bIniciarMailPrg", Dword(1)},
        {"bUseDefSound", Dword(0)},
    };
}

// The record and its password as the program loads them when it starts,
// saved as the form saves them.
struct CLoaded
{
    CLoaded()
    {
        record = store.Load();
        passwords.Load(record.account);
    }
    void Save() { store.Save(record); }
    void SavePassword() { passwords.Save(record.account); }

    CSettingsStore store;
    CPasswordStore passwords;
    CSettingsRecord record;
};

// The presets of every setting; the server's is strServer (empty once the
// settings key exists, the default server on the first run).
void ExpectPresets(const CLoaded& settings, const std::string& strServer = "")
{
    EXPECT_EQ(settings.record.account.strServer, strServer);
    EXPECT_EQ(settings.record.account.strAccount, "");
    EXPECT_EQ(settings.record.account.strPassword, "");
    EXPECT_FALSE(settings.record.account.bRememberPassword);
    EXPECT_EQ(settings.record.nIntervalMinutes, 5);
    EXPECT_EQ(settings.record.strMailProgram, "");
    EXPECT_EQ(settings.record.strSoundFile, "");
    EXPECT_TRUE(settings.record.bPlaySound);
    EXPECT_FALSE(settings.record.bStartMailClient);
    EXPECT_TRUE(settings.record.bUseDefaultSound);
    EXPECT_FALSE(settings.record.bStartAtLogin);
}

std::string RunData()
{
    return "\"" + CAutostartEntry::ProgramPath() + "\" -m";
}
}

TEST(SettingsLoad, FirstRunWritesEveryDefault)
{
    CTempStore store;
    CLoaded settings;

    const StoreValueMap mapExpected = {
        {"Servidor", Sz(LoadString(IDS_DEFAULT_SERVER))},
        {"Usuario", Sz("")},
        {"Clave", Sz(Seal(""))},
        {"GuardarClave", Dword(0)},
        {"BuscarCada", Dword(5)},
        {"MailProgramFN", Sz("")},
        {"SoundFN", Sz("")},
        {"bPlaySound", Dword(1)},
        {"bIniciarMailPrg", Dword(0)},
        {"bUseDefSound", Dword(1)},
        {"Seguridad", Dword(2)},
        {"CAFile", Sz("")},
    };
    EXPECT_EQ(ReadKeyValues(SETTINGS_KEY), mapExpected);
    EXPECT_EQ(ReadKeyValues(SETTINGS_KEY).at("Clave").second.size(), 161u);
    CRegKey product;
    EXPECT_EQ(product.Open("Software\\Velmora"), ERROR_SUCCESS);

    ExpectPresets(settings, VELMORA_DEFAULT_SERVER);
    EXPECT_FALSE(std::filesystem::exists(store.GetAutostartFile()));
    EXPECT_EQ(CSettingsStore::StoreError(), "");
    EXPECT_EQ(CSettingsStore::StorePath(), store.GetStorePath());
}

TEST(SettingsLoad, StoredValuesAreRead)
{
    CTempStore store;
    WriteSettingsKey(CompleteKey());
    CLoaded settings;
    EXPECT_EQ(settings.record.account.strServer, "mail.example.org");
    EXPECT_EQ(settings.record.account.strAccount, "ana");
    EXPECT_EQ(settings.record.account.strPassword, "s3cret");
    EXPECT_TRUE(settings.record.account.bRememberPassword);
    EXPECT_EQ(settings.record.nIntervalMinutes, 12);
    EXPECT_EQ(settings.record.strMailProgram, "/usr/bin/thunderbird");
    EXPECT_EQ(settings.record.strSoundFile, "/home/ana/ding.wav");
    EXPECT_FALSE(settings.record.bPlaySound);
    EXPECT_TRUE(settings.record.bStartMailClient);
    EXPECT_FALSE(settings.record.bUseDefaultSound);
    // Not the first run: nothing was rewritten.
    EXPECT_EQ(ReadKeyValues(SETTINGS_KEY), CompleteKey());
}

// Once the settings key exists, a missing value reads as its preset and is
// not written back; a value of the wrong type counts as missing.
TEST(SettingsLoad, MissingOrMistypedValuesReadAsPresets)
{
    struct
    {
        const char* pszName;
        bool bRemove;  // remove the value, else store it with the other type
    } const cases[] = {
        {"Usuario", true},     {"Usuario", false},       {"Servidor", true},        {"BuscarCada", true},
        {"BuscarCada", false}, {"bPlaySound", false},    {"MailProgramFN", false},  {"bUseDefSound", true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::string(test.pszName) + (test.bRemove ? " missing" : " mistyped"));
        CTempStore store;
        StoreValueMap mapValues = CompleteKey();
        const bool bWasText = mapValues.at(test.pszName).first == REG_SZ;
        if (test.bRemove)
            mapValues.erase(test.pszName);
        else
            mapValues[test.pszName] = bWasText ? Dword(77) : Sz("77");
        WriteSettingsKey(mapValues);

        CLoaded settings;
        const std::string strName = test.pszName;
        EXPECT_EQ(settings.record.account.strAccount, strName == "Usuario" ? "" : "ana");
        EXPECT_EQ(settings.record.account.strServer, strName == "Servidor" ? "" : "mail.example.org");
        EXPECT_EQ(settings.record.nIntervalMinutes, strName == "BuscarCada" ? 5 : 12);
        EXPECT_EQ(settings.record.bPlaySound, strName == "bPlaySound");
        EXPECT_EQ(settings.record.bUseDefaultSound, strName == "bUseDefSound");
        EXPECT_EQ(settings.record.strMailProgram, strName == "MailProgramFN" ? "" : "/usr/bin/thunderbird");
        EXPECT_EQ(ReadKeyValues(SETTINGS_KEY), mapValues);
    }
}

// A key from the Windows program or an older Velmora has no "Seguridad": it
// keeps the clear-text session that worked; a number Velmora does not know
// never means clear text.
TEST(SettingsLoad, SecurityOfAnExistingKey)
{
    struct
    {
        const char* pszName;
        std::optional<std::uint32_t> nStored;
        int nRead;
    } const cases[] = {
        {"absent", std::nullopt, 0}, {"None", 0, 0},          {"STARTTLS", 1, 1},
        {"SSL/TLS", 2, 2},           {"unknown 3", 3, 2},     {"unknown -1", 0xFFFFFFFFu, 2},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CTempStore store;
        StoreValueMap mapValues = CompleteKey();
        if (test.nStored)
            mapValues["Seguridad"] = Dword(*test.nStored);
        WriteSettingsKey(mapValues);
        CLoaded settings;
        EXPECT_EQ(settings.record.account.nSecurity, test.nRead);
        EXPECT_EQ(settings.record.account.strCaFile, "");
        // Read, not written back, until the next save stores what is in use.
        EXPECT_EQ(ReadKeyValues(SETTINGS_KEY), mapValues);
        settings.record.account.strCaFile = "/etc/velmora/company-ca.pem";
        settings.Save();
        EXPECT_EQ(ReadKeyValues(SETTINGS_KEY).at("Seguridad"), Dword(static_cast<std::uint32_t>(test.nRead)));
        EXPECT_EQ(CLoaded().record.account.strCaFile, "/etc/velmora/company-ca.pem");
    }
}

TEST(SettingsLoad, DesktopNotifyIsAbsentUntilChosen)
{
    struct
    {
        const char* pszName;
        std::optional<std::uint32_t> nStored;
        int nRead;
    } const cases[] = {
        {"absent", std::nullopt, CSettingsRecord::DESKTOP_NOTIFY_AUTO}, {"declined", 0, 0}, {"chosen", 1, 1},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CTempStore store;
        StoreValueMap mapValues = CompleteKey();
        if (test.nStored)
            mapValues["bDesktopNotify"] = Dword(*test.nStored);
        WriteSettingsKey(mapValues);
        CLoaded settings;
        EXPECT_EQ(settings.record.nDesktopNotify, test.nRead);
        // A save keeps it as it was: absent stays absent.
        settings.Save();
        const StoreValueMap mapSaved = ReadKeyValues(SETTINGS_KEY);
        EXPECT_EQ(mapSaved.count("bDesktopNotify"), test.nStored ? 1u : 0u);
        if (test.nStored)
        {
            EXPECT_EQ(mapSaved.at("bDesktopNotify"), Dword(*test.nStored));
        }
        // The user's choice is a REG_DWORD of its own.
        settings.record.nDesktopNotify = 1;
        settings.Save();
        EXPECT_EQ(ReadKeyValues(SETTINGS_KEY).at("bDesktopNotify"), Dword(1));
        EXPECT_EQ(CLoaded().record.nDesktopNotify, 1);
    }
}

// Told once per user: absent until the notice has been shown, then 1; a save
// of a record that has not shown it leaves the value as the store holds it.
TEST(SettingsLoad, CloseNoticeShownIsAbsentUntilTold)
{
    struct
    {
        const char* pszName;
        std::optional<std::uint32_t> nStored;
        bool bRead;
    } const cases[] = {
        {"absent", std::nullopt, false}, {"not yet", 0, false}, {"told", 1, true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CTempStore store;
        StoreValueMap mapValues = CompleteKey();
        if (test.nStored)
            mapValues["bCloseNoticeShown"] = Dword(*test.nStored);
        WriteSettingsKey(mapValues);
        CLoaded settings;
        EXPECT_EQ(settings.record.bCloseNoticeShown, test.bRead);
        settings.record.nIntervalMinutes = 7;
        settings.Save();
        const StoreValueMap mapSaved = ReadKeyValues(SETTINGS_KEY);
        EXPECT_EQ(mapSaved.count("bCloseNoticeShown"), test.nStored ? 1u : 0u);
        if (test.nStored)
        {
            EXPECT_EQ(mapSaved.at("bCloseNoticeShown"), Dword(*test.nStored));
        }
        settings.record.bCloseNoticeShown = true;
        settings.Save();
        EXPECT_EQ(ReadKeyValues(SETTINGS_KEY).at("bCloseNoticeShown"), Dword(1));
        EXPECT_TRUE(CLoaded().record.bCloseNoticeShown);
    }
}

// The accepted certificate lives under the server's own key, as a user or an
// import may write it.
TEST(SettingsCertificate, PinnedFingerprintPerServer)
{
    const std::string strDigits = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    std::string strColons;
    for (std::size_t i = 0; i < strDigits.size(); i += 2)
        strColons += (i == 0 ? "" : ":") + strDigits.substr(i, 2);
    std::string strLower = strColons;
    for (char& c : strLower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    struct
    {
        std::string strStored;
        std::string strRead;
    } const cases[] = {
        {strDigits, strDigits},
        {strLower, strDigits},
        {strColons, strDigits},
        {strDigits.substr(2), ""},             // too short
        {strDigits + "00", ""},                // too long
        {":" + strColons.substr(1), ""},       // a colon out of place
        {strColons.substr(0, 10) + "::" + strColons.substr(11), ""},
        {strDigits.substr(1) + "G", ""},       // not hexadecimal
        {"", ""},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.strStored);
        CTempStore store;
        CLoaded settings;
        settings.record.account.strServer = "mail.example.org:995";
        EXPECT_EQ(CSettingsStore::PinnedCertificate(settings.record.account.strServer), "");
        CRegKey key;
        ASSERT_EQ(key.Create("Software\\Velmora\\" + Seal("mail.example.org:995")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("CertSHA256", test.strStored), ERROR_SUCCESS);
        key.Close();
        EXPECT_EQ(CSettingsStore::PinnedCertificate(settings.record.account.strServer), test.strRead);
        // Another server knows nothing of it.
        settings.record.account.strServer = "pop.example.org";
        EXPECT_EQ(CSettingsStore::PinnedCertificate(settings.record.account.strServer), "");
    }

    CTempStore store;
    CLoaded settings;
    settings.record.account.strServer = "mail.example.org";
    CSettingsStore::SetPinnedCertificate(settings.record.account.strServer, strLower);
    EXPECT_EQ(ReadKeyValues("Software\\Velmora\\" + Seal("mail.example.org")),
              (StoreValueMap{{"CertSHA256", Sz(strDigits)}}));
}

TEST(SettingsLoad, LongTextsAreReadWhole)
{
    CTempStore store;
    StoreValueMap mapValues = CompleteKey();
    const std::string strLong = "/home/ana/" + std::string(600, 'x') + "/thunderbird";
    mapValues["MailProgramFN"] = Sz(strLong);
    WriteSettingsKey(mapValues);
    CLoaded settings;
    EXPECT_EQ(settings.record.strMailProgram, strLong);
}

TEST(SettingsPassword, RememberFlagDecidesWhatIsReadAndSealed)
{
    struct
    {
        std::uint32_t nStoredFlag;
        const char* pszLoaded;      // password after the load
        const char* pszSavedPlain;  // what "Clave" holds sealed after SavePassword
    } const cases[] = {
        {0, "", ""},
        {1, "s3cret", "s3cret"},
        {2, "s3cret", ""},  // read because non-zero, but sealed only when exactly 1
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE("GuardarClave " + std::to_string(test.nStoredFlag));
        CTempStore store;
        StoreValueMap mapValues = CompleteKey();
        mapValues["GuardarClave"] = Dword(test.nStoredFlag);
        WriteSettingsKey(mapValues);

        CLoaded settings;
        EXPECT_EQ(settings.record.account.strPassword, test.pszLoaded);
        EXPECT_EQ(settings.record.account.bRememberPassword, test.nStoredFlag != 0);
        settings.SavePassword();
        const StoreValueMap mapAfter = ReadKeyValues(SETTINGS_KEY);
        EXPECT_EQ(mapAfter.at("Clave"), Sz(Seal(test.pszSavedPlain)));
        EXPECT_EQ(mapAfter.at("GuardarClave"), Dword(test.nStoredFlag));
        EXPECT_EQ(settings.record.account.strPassword, test.pszLoaded);
    }
}

TEST(SettingsPassword, NotRememberedPasswordStaysInMemoryOnly)
{
    CTempStore store;
    CLoaded settings;
    // Whatever the user typed at the prompt: a text of the test's own.
    const std::string strTyped = RandomText(16, "abcdefghijklmnopqrstuvwxyz0123456789");
    settings.record.account.strPassword = strTyped;
    settings.record.account.bRememberPassword = false;
    settings.SavePassword();
    EXPECT_EQ(settings.record.account.strPassword, strTyped);
    const StoreValueMap mapAfter = ReadKeyValues(SETTINGS_KEY);
    EXPECT_EQ(mapAfter.at("Clave"), Sz(Seal("")));
    EXPECT_EQ(mapAfter.at("Clave").second.size(), 161u);
    EXPECT_EQ(mapAfter.at("GuardarClave"), Dword(0));

    settings.record.account.strPassword = "kept";
    settings.record.account.bRememberPassword = true;
    settings.SavePassword();
    CTempStore::CloseConnection();
    CLoaded reloaded;
    EXPECT_EQ(reloaded.record.account.strPassword, "kept");
    EXPECT_TRUE(reloaded.record.account.bRememberPassword);
}

TEST(SettingsSave, EachSaveWritesOnlyItsOwnValues)
{
    CTempStore store;
    WriteSettingsKey(CompleteKey());
    CLoaded settings;
    settings.record.account.strServer = "pop.other.net";
    settings.record.account.strAccount = "bea";
    settings.record.account.strPassword = "changed";
    settings.record.account.bRememberPassword = true;
    settings.record.nIntervalMinutes = 30;
    settings.record.strMailProgram = "/usr/bin/evolution";
    settings.record.strSoundFile = "/tmp/b.wav";
    settings.record.bPlaySound = true;
    settings.record.bStartMailClient = false;
    settings.record.bUseDefaultSound = true;
    settings.record.account.nSecurity = 1;
    settings.record.account.strCaFile = "/etc/ssl/company.pem";

    settings.Save();
    StoreValueMap mapExpected = CompleteKey();
    mapExpected["Seguridad"] = Dword(1);
    mapExpected["CAFile"] = Sz("/etc/ssl/company.pem");
    mapExpected["Servidor"] = Sz(Seal("pop.other.net"));
    mapExpected["Usuario"] = Sz("bea");
    mapExpected["BuscarCada"] = Dword(30);
    mapExpected["MailProgramFN"] = Sz("/usr/bin/evolution");
    mapExpected["SoundFN"] = Sz("/tmp/b.wav");
    mapExpected["bPlaySound"] = Dword(1);
    mapExpected["bIniciarMailPrg"] = Dword(0);
    mapExpected["bUseDefSound"] = Dword(1);
    EXPECT_EQ(ReadKeyValues(SETTINGS_KEY), mapExpected);  // "Clave" and "GuardarClave" untouched

    settings.record.account.strServer = "not.saved.example";
    settings.SavePassword();
    mapExpected["Clave"] = Sz(Seal("changed"));
    EXPECT_EQ(ReadKeyValues(SETTINGS_KEY), mapExpected);  // only the password changed

    CTempStore::CloseConnection();
    CLoaded reloaded;
    EXPECT_EQ(reloaded.record.account.strServer, "pop.other.net");
    EXPECT_EQ(reloaded.record.account.strPassword, "changed");
    EXPECT_EQ(reloaded.record.nIntervalMinutes, 30);
}

// Another writer changes the store while the program runs (velmora-store
// import, another tool): the program's saves write what its record changed,
// and what the other writer changed stays, at every save after it too. A
// value the record changes as well is the record's.
TEST(SettingsSave, AValueChangedElsewhereStaysWhenTheRecordSavesItsOwnChange)
{
    struct CCase
    {
        const char* pszName;
        bool bOlderKey;         // the key lacks "Seguridad" and "CAFile", as an older one does
        const char* pszValue;   // what the other writer sets
        std::pair<std::uint32_t, std::string> value;
    };
    const CCase cases[] = {
        {"a CA file in a key that had none", true, "CAFile", Sz("/etc/ssl/imported.pem")},
        {"a CA file in a key that had one", false, "CAFile", Sz("/etc/ssl/imported.pem")},
        {"TLS in a key that had no security", true, "Seguridad", Dword(2)},
        {"the account", false, "Usuario", Sz("imported")},
        {"the sound", false, "bPlaySound", Dword(1)},
        {"the password", false, "Clave", Sz(Seal("imported secret"))},
        {"not remembered", false, "GuardarClave", Dword(0)},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTempStore store;
        StoreValueMap mapValues = CompleteKey();
        if (!c.bOlderKey)
        {
            mapValues["Seguridad"] = Dword(0);
            mapValues["CAFile"] = Sz("");
        }
        WriteSettingsKey(mapValues);
        CLoaded settings;
        WriteSettingsKey({{c.pszValue, c.value}});

        // The record's own change, then a save at each of two checks.
        settings.record.nIntervalMinutes = 45;
        for (int n = 0; n < 2; ++n)
        {
            settings.Save();
            settings.SavePassword();
        }
        StoreValueMap mapExpected = mapValues;
        mapExpected["BuscarCada"] = Dword(45);
        // What an older key lacked and nobody set is stored as read.
        if (c.bOlderKey)
        {
            mapExpected["Seguridad"] = Dword(0);
            mapExpected["CAFile"] = Sz("");
        }
        mapExpected[c.pszValue] = c.value;
        EXPECT_EQ(ReadKeyValues(SETTINGS_KEY), mapExpected);
    }

    // Changed in both: the record's.
    CTempStore store;
    WriteSettingsKey(CompleteKey());
    CLoaded settings;
    WriteSettingsKey({{"BuscarCada", Dword(7)}, {"Usuario", Sz("imported")}});
    settings.record.nIntervalMinutes = 45;
    settings.record.account.strAccount = "bea";
    settings.Save();
    EXPECT_EQ(ReadKeyValues(SETTINGS_KEY).at("BuscarCada"), Dword(45));
    EXPECT_EQ(ReadKeyValues(SETTINGS_KEY).at("Usuario"), Sz("bea"));
}

namespace
{
// Makes the store refuse every write of the value strName from now on, as a
// full disk or a failing file would refuse one write amid the others.
void RefuseWritesOf(const std::string& strStorePath, const std::string& strName)
{
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(strStorePath.c_str(), &pDb), SQLITE_OK);
    const std::string strSql =
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON vals WHEN CAST(NEW.name AS TEXT) = '" + strName +
        "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON vals WHEN CAST(NEW.name AS TEXT) = '" + strName +
        "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    EXPECT_EQ(sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(pDb);
    sqlite3_close(pDb);
}
}  // namespace

// Each save is one transaction: when one of its values cannot be written,
// none of them is, and the failure is told as the store's other failures are.
TEST(SettingsSave, AWriteThatFailsLeavesTheWholeSaveUnwrittenAndIsReported)
{
    struct CCase
    {
        const char* pszName;
        const char* pszRefused;  // the value whose write fails
        std::function<void(CLoaded&)> fnSave;
    };
    const CCase cases[] = {
        {"first run", "SoundFN", nullptr},
        {"SaveToRegistry", "SoundFN", [](CLoaded& settings) { settings.Save(); }},
        {"SavePassword", "GuardarClave", [](CLoaded& settings) { settings.SavePassword(); }},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTempStore store;
        StoreValueMap mapBefore;
        if (c.fnSave)
        {
            WriteSettingsKey(CompleteKey());
            mapBefore = CompleteKey();
        }
        else
        {
            // A store with its tables but no settings yet.
            CRegKey other;
            ASSERT_EQ(other.Create("Software\\Other"), ERROR_SUCCESS);
        }
        RefuseWritesOf(store.GetStorePath(), c.pszRefused);

        CLoaded settings;
        if (c.fnSave)
        {
            EXPECT_EQ(CSettingsStore::StoreError(), "");
            // The refused value among those the save writes.
            settings.record.account.strAccount = "bea";
            settings.record.nIntervalMinutes = 30;
            settings.record.strSoundFile = "/home/ana/other.wav";
            settings.record.account.strPassword = "changed";
            settings.record.account.bRememberPassword = false;
            c.fnSave(settings);
        }
        EXPECT_EQ(ReadKeyValues(SETTINGS_KEY), mapBefore);
        const std::string strError = CSettingsStore::StoreError();
        EXPECT_NE(strError.find(store.GetStorePath()), std::string::npos) << strError;
        EXPECT_NE(strError.find("cannot be written"), std::string::npos) << strError;
    }
}

TEST(SettingsRunKey, RunValueBeforeTheFirstRunTurnsTheFlagOn)
{
    CTempStore store;
    CTempStore::WriteFile(store.GetAutostartFile(), "[Desktop Entry]\nType=Application\nExec=/old/place/velmora -m\n");
    CLoaded settings;
    EXPECT_TRUE(settings.record.bStartAtLogin);
    // The first run writes the settings, not the Run value.
    EXPECT_NE(CTempStore::ReadFile(store.GetAutostartFile()).find("/old/place/velmora"), std::string::npos);
}

TEST(SettingsRunKey, EmptyRunValueIsDeletedAndReadsOff)
{
    for (const char* pszEntry : {"[Desktop Entry]\nType=Application\nExec=\n", "[Desktop Entry]\nType=Application\n"})
    {
        CTempStore store;
        CTempStore::WriteFile(store.GetAutostartFile(), pszEntry);
        CLoaded settings;
        EXPECT_FALSE(settings.record.bStartAtLogin);
        EXPECT_FALSE(std::filesystem::exists(store.GetAutostartFile()));
    }
}

TEST(SettingsRunKey, SaveWritesTheCurrentProgramOrRemovesTheEntry)
{
    CTempStore store;
    CTempStore::WriteFile(store.GetAutostartFile(), "[Desktop Entry]\nType=Application\nExec=/old/place/velmora -m\n");
    CLoaded settings;
    ASSERT_TRUE(settings.record.bStartAtLogin);
    settings.Save();
    CRegKey run;
    ASSERT_EQ(run.Open(CRegKey::RUN_KEY_PATH), ERROR_SUCCESS);
    std::string strData;
    ASSERT_EQ(run.QueryString("Velmora", strData), ERROR_SUCCESS);
    EXPECT_EQ(strData, RunData());
    EXPECT_NE(CTempStore::ReadFile(store.GetAutostartFile()).find("Exec=" + RunData() + "\n"), std::string::npos);

    settings.record.bStartAtLogin = false;
    settings.Save();
    EXPECT_FALSE(std::filesystem::exists(store.GetAutostartFile()));
    // The settings key holds no copy of the flag.
    EXPECT_EQ(ReadKeyValues(SETTINGS_KEY).size(), 12u);

    settings.record.bStartAtLogin = true;
    settings.Save();
    EXPECT_TRUE(std::filesystem::exists(store.GetAutostartFile()));
    CLoaded reloaded;
    EXPECT_TRUE(reloaded.record.bStartAtLogin);
}

// A store that cannot be used leaves the record with its presets, tells why,
// and is not touched by the load or by saves.
TEST(SettingsStoreFault, PresetsAndAnErrorAndTheFileUntouched)
{
    CTempStore store;
    const std::string strBytes = "SQLite format 3" + std::string(1, '\0') + std::string(3000, '\x7f');
    CTempStore::WriteFile(store.GetStorePath(), strBytes);

    CLoaded settings;
    ExpectPresets(settings);
    const std::string strError = CSettingsStore::StoreError();
    EXPECT_NE(strError.find(store.GetStorePath()), std::string::npos) << strError;
    EXPECT_NE(strError.find("cannot be used"), std::string::npos) << strError;

    settings.record.account.strAccount = "x";
    settings.Save();
    settings.SavePassword();
    CSeenRegister seen(settings.record.account.strServer, settings.record.account.strAccount);
    seen.Reset();
    EXPECT_FALSE(seen.MarkSeen("uid-1"));
    seen.PurgeUnseen();
    EXPECT_NE(seen.CommitMarks(), ERROR_SUCCESS);
    CTempStore::CloseConnection();
    EXPECT_TRUE(CTempStore::ReadFile(store.GetStorePath()) == strBytes);
    EXPECT_EQ(std::filesystem::directory_iterator(store.GetFolder()) != std::filesystem::directory_iterator(), true);
    for (const auto& entry : std::filesystem::directory_iterator(store.GetFolder()))
        EXPECT_TRUE(entry.path().filename() == "store.sqlite3" || entry.path().filename() == "config")
            << entry.path();
}

// The program's store: $VELMORA_STORE when set and not empty, else
// velmora/store.sqlite3 under the XDG configuration folder, whose relative
// form is not used (the XDG rule).
TEST(StoreLocation, FollowsVelmoraStoreThenXdgConfigHome)
{
    CTempStore store;
    ASSERT_TRUE(store.IsValid());
    const char* pszOldHome = std::getenv("HOME");
    const std::string strOldHome = pszOldHome != nullptr ? pszOldHome : "";
    const std::string strHome = store.GetFolder() + "/home";
    ::setenv("HOME", strHome.c_str(), 1);
    struct CCase
    {
        const char* pszStore;   // nullptr: unset
        const char* pszConfig;  // nullptr: unset
        std::string strExpected;
    };
    const CCase cases[] = {
        {"/srv/a/store.sqlite3", "/x/config", "/srv/a/store.sqlite3"},
        {"", "/x/config", "/x/config/velmora/store.sqlite3"},
        {nullptr, "/x/config", "/x/config/velmora/store.sqlite3"},
        {nullptr, "relative/config", strHome + "/.config/velmora/store.sqlite3"},
        {nullptr, nullptr, strHome + "/.config/velmora/store.sqlite3"},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszStore ? c.pszStore : "(unset)") + " " + (c.pszConfig ? c.pszConfig : "(unset)"));
        c.pszStore ? ::setenv("VELMORA_STORE", c.pszStore, 1) : ::unsetenv("VELMORA_STORE");
        c.pszConfig ? ::setenv("XDG_CONFIG_HOME", c.pszConfig, 1) : ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(CSettingsStore::StoreLocation(), c.strExpected);
    }
    pszOldHome != nullptr ? ::setenv("HOME", strOldHome.c_str(), 1) : ::unsetenv("HOME");
}
