// Where a remembered password ends up when the keyring takes its time: the
// keyring that answers late, refuses, gives no answer or is not there, the
// store meanwhile, and what the record's owner is told. The keyring here
// answers when the test says so.
#include "StoreValues.h"

#include "DeploymentSettings.h"
#include "fixtures/CMemoryKeyring.h"
#include "fixtures/CTempStore.h"
#include "sealing/Sealing.h"
#include "settings/CPasswordVault.h"
#include "settings/CPasswordStore.h"
#include "settings/CSettingsStore.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
const char* const SETTINGS_KEY = "Software\\Velmora\\Defaults";
using EPlace = CPasswordStore::EPlace;
using EWrite = CPasswordVault::EWrite;

std::string Seal(const std::string& strText)
{
    return SealTextWithKey(std::string(VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES), strText);
}

std::string StoredClave()
{
    return ReadKeyValues(SETTINGS_KEY).at("Clave").second;
}

// A keyring whose writes wait for Answer; what it holds is in m_entries.
class CHeldKeyring : public CMemoryKeyring
{
public:
    void WriteLater(const std::string& strKey, const std::string& strPassword, WriteAnswer fnAnswer,
                    WriteAnswer fnLate) override
    {
        m_held.push_back({strKey, strPassword, std::move(fnAnswer), std::move(fnLate)});
        ++m_nWrites;
    }

    // Answers the oldest write held: eWrite, and after EWrite::NoAnswer the
    // keyring's own answer later through AnswerLate.
    void Answer(EWrite eWrite)
    {
        ASSERT_FALSE(m_held.empty());
        CHeld held = std::move(m_held.front());
        m_held.erase(m_held.begin());
        if (eWrite == EWrite::Stored)
            m_entries[held.strKey] = held.strPassword;
        if (eWrite == EWrite::NoAnswer)
            m_late.push_back(held);
        held.fnAnswer(eWrite);
    }
    void AnswerLate(EWrite eWrite)
    {
        ASSERT_FALSE(m_late.empty());
        CHeld held = std::move(m_late.front());
        m_late.erase(m_late.begin());
        if (eWrite == EWrite::Stored)
            m_entries[held.strKey] = held.strPassword;
        held.fnLate(eWrite);
    }

    struct CHeld
    {
        std::string strKey;
        std::string strPassword;
        WriteAnswer fnAnswer;
        WriteAnswer fnLate;
    };
    std::vector<CHeld> m_held;
    std::vector<CHeld> m_late;
    int m_nWrites = 0;
};

// The form as the program stores it: the record and its password.
struct CForm
{
    explicit CForm(CPasswordVault* pVault) : passwords(pVault)
    {
        record = store.Load();
        passwords.Load(record.account);
    }
    long Save() { return store.Save(record, &passwords); }

    CSettingsStore store;
    CPasswordStore passwords;
    CSettingsRecord record;
};

// The password the next start finds, with the keyring pVault (or none).
std::string LoadedPassword(CPasswordVault* pVault)
{
    CTempStore::CloseConnection();
    CSettingsRecord record = CSettingsStore().Load();
    CPasswordStore(pVault).Load(record.account);
    return record.account.strPassword;
}

class PasswordPlace : public ::testing::Test
{
protected:
    // The form of a first run stored with the password remembered; the
    // keyring asked, not answered yet.
    void StoreRemembered(CForm& form, const std::string& strPassword = "s3cret")
    {
        form.passwords.SetPlaceHandler([this](EPlace ePlace, bool bFirstRefusal) {
            m_told.push_back({ePlace, bFirstRefusal});
        });
        form.record.account.strServer = "pop.example.com";
        form.record.account.strAccount = "ann";
        form.record.account.strPassword = strPassword;
        form.record.account.bRememberPassword = true;
        ASSERT_EQ(form.Save(), ERROR_SUCCESS);
    }

    CTempStore m_store;
    CHeldKeyring m_keyring;
    std::vector<std::pair<EPlace, bool>> m_told;
};
}  // namespace

// Whatever the keyring answers, the store and the record's place say where
// the password is; a refusal is told once, and the keyring is not asked again.
TEST_F(PasswordPlace, TheAnswerDecidesWhereThePasswordIsAndARefusalIsToldOnce)
{
    struct CCase
    {
        const char* pszName;
        EWrite eAnswer;
        EPlace ePlace;
        const char* pszClave;  // sealed in "Clave" after the answer
        bool bRefusal;         // told as the run's first refusal
        int nWritesAfter;      // keyring writes after two more saves of the same form
    };
    const CCase cases[] = {
        {"Stored", EWrite::Stored, EPlace::Keyring, "", false, 1},
        {"Refused", EWrite::Refused, EPlace::SealedRefused, "s3cret", true, 1},
        {"NoAnswer", EWrite::NoAnswer, EPlace::SealedRefused, "s3cret", true, 1},
        {"NoKeyringRuns", EWrite::Unavailable, EPlace::Sealed, "s3cret", false, 3},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTempStore store;
        CHeldKeyring keyring;
        m_told.clear();
        CForm form(&keyring);
        StoreRemembered(form);

        // Asked, not answered: "Remember password" is stored, "Clave" keeps
        // what it held (the first run's empty text).
        EXPECT_EQ(form.passwords.Place(), EPlace::Waiting);
        EXPECT_EQ(ReadKeyValues(SETTINGS_KEY).at("GuardarClave"), Dword(1));
        EXPECT_EQ(StoredClave(), Sz(Seal("")).second);
        ASSERT_EQ(keyring.m_held.size(), 1u);

        keyring.Answer(c.eAnswer);
        EXPECT_EQ(form.passwords.Place(), c.ePlace);
        EXPECT_EQ(StoredClave(), Sz(Seal(c.pszClave)).second);
        ASSERT_EQ(m_told.size(), 1u);
        EXPECT_EQ(m_told[0], std::make_pair(c.ePlace, c.bRefusal));

        // Every check stores the form again.
        for (int n = 0; n < 2; ++n)
        {
            form.Save();
            while (!keyring.m_held.empty())
                keyring.Answer(c.eAnswer);
        }
        EXPECT_EQ(keyring.m_nWrites, c.nWritesAfter);
        EXPECT_EQ(form.passwords.Place(), c.ePlace);
        for (std::size_t n = 1; n < m_told.size(); ++n)
            EXPECT_FALSE(m_told[n].second) << "a refusal told again";

        // The next start finds the password where the store says it is.
        EXPECT_EQ(LoadedPassword(c.ePlace == EPlace::Keyring ? &keyring : nullptr), "s3cret");
    }
}

// The keyring's prompt answered after the program stopped waiting: the
// password that was sealed meanwhile moves into the keyring after all.
TEST_F(PasswordPlace, AWriteThatSucceedsLateIsUsed)
{
    CForm form(&m_keyring);
    StoreRemembered(form);
    m_keyring.Answer(EWrite::NoAnswer);
    ASSERT_EQ(form.passwords.Place(), EPlace::SealedRefused);
    ASSERT_EQ(StoredClave(), Sz(Seal("s3cret")).second);

    m_keyring.AnswerLate(EWrite::Stored);
    EXPECT_EQ(form.passwords.Place(), EPlace::Keyring);
    EXPECT_EQ(StoredClave(), Sz(Seal("")).second);
    EXPECT_EQ(m_keyring.m_entries.at("pop.example.com ann"), "s3cret");
    ASSERT_FALSE(m_told.empty());
    EXPECT_EQ(m_told.back(), std::make_pair(EPlace::Keyring, false));
    // And the keyring is the place again for what follows.
    form.Save();
    EXPECT_TRUE(m_keyring.m_held.empty());
    EXPECT_EQ(m_keyring.m_nWrites, 1);
}

// The form changes while the keyring is asked: its answer goes to what was
// asked, and the record as it is then decides what follows.
TEST_F(PasswordPlace, AFormChangedWhileTheKeyringIsAskedIsStoredAfterTheAnswer)
{
    {
        // Another password typed: asked after the first answer.
        CForm form(&m_keyring);
        StoreRemembered(form, "first");
        form.record.account.strPassword = "second";
        form.Save();
        EXPECT_EQ(m_keyring.m_held.size(), 1u) << "two writes at once";
        EXPECT_EQ(form.passwords.Place(), EPlace::Waiting);
        m_keyring.Answer(EWrite::Stored);
        ASSERT_EQ(m_keyring.m_held.size(), 1u);
        EXPECT_EQ(m_keyring.m_held[0].strPassword, "second");
        EXPECT_EQ(form.passwords.Place(), EPlace::Waiting);
        m_keyring.Answer(EWrite::Stored);
        EXPECT_EQ(form.passwords.Place(), EPlace::Keyring);
        EXPECT_EQ(m_keyring.m_entries.at("pop.example.com ann"), "second");
        EXPECT_EQ(StoredClave(), Sz(Seal("")).second);
    }
    {
        // No longer remembered: what the keyring took goes again.
        CForm form(&m_keyring);
        form.record.account.strPassword = "third";
        form.Save();
        form.record.account.bRememberPassword = false;
        form.Save();
        EXPECT_EQ(form.passwords.Place(), EPlace::None);
        m_keyring.Answer(EWrite::Stored);
        EXPECT_EQ(m_keyring.m_entries.count("pop.example.com ann"), 0u);
        EXPECT_EQ(form.passwords.Place(), EPlace::None);
        EXPECT_EQ(StoredClave(), Sz(Seal("")).second);
        EXPECT_EQ(ReadKeyValues(SETTINGS_KEY).at("GuardarClave"), Dword(0));
    }
}

// A record gone before the keyring answered leaves the answer to nobody.
TEST_F(PasswordPlace, AnAnswerAfterTheRecordIsGoneIsDropped)
{
    {
        CForm form(&m_keyring);
        StoreRemembered(form);
    }
    m_keyring.Answer(EWrite::Refused);  // no crash under the sanitizers
    EXPECT_TRUE(m_told.empty());
}
