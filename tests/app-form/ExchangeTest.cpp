// The nine form members exchanged with their controls both ways, and what
// SaveSettings puts into the store.
#include "CFormTestSupport.h"

#include "fixtures/StoredRecord.h"

#include "res/resource.h"

#include <QFile>
#include <QLineEdit>

using ExchangeTest = CFormTest;

TEST_F(ExchangeTest, MembersReachTheControls)
{
    auto pDlg = OpenForm();
    CCheckerDlgTestAccess::CFormValues form = CCheckerDlgTestAccess::Form(*pDlg);
    form.bPlaySound = FALSE;
    form.bStartWithWindows = TRUE;
    form.bStartMailClient = TRUE;
    form.bRememberPassword = TRUE;
    form.strInterval = "17";
    form.strPassword = "s3cret";
    form.strAccount = "ann@example.org";
    form.strServer = "mail.example.org";
    form.bUseDefaultSound = FALSE;
    CCheckerDlgTestAccess::SetForm(*pDlg, form);
    pDlg->UpdateData(false);

    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_PLAY_SOUND), BST_UNCHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_START_WITH_WINDOWS), BST_CHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_START_MAIL_CLIENT), BST_CHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_REMEMBER_PASSWORD), BST_CHECKED);
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_INTERVAL), "17");
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_PASSWORD), "s3cret");
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_ACCOUNT), "ann@example.org");
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_SERVER), "mail.example.org");
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_USE_DEFAULT_SOUND), BST_UNCHECKED);
    // The password edit masks what it holds.
    EXPECT_EQ(pDlg->GetDlgItemAs<QLineEdit>(IDC_PASSWORD)->echoMode(), QLineEdit::Password);
}

TEST_F(ExchangeTest, ControlsReachTheMembers)
{
    auto pDlg = OpenForm();
    pDlg->CheckDlgButton(IDC_PLAY_SOUND, BST_UNCHECKED);
    pDlg->CheckDlgButton(IDC_START_WITH_WINDOWS, BST_CHECKED);
    pDlg->CheckDlgButton(IDC_START_MAIL_CLIENT, BST_CHECKED);
    pDlg->CheckDlgButton(IDC_REMEMBER_PASSWORD, BST_CHECKED);
    pDlg->SetDlgItemText(IDC_INTERVAL, "42");
    pDlg->SetDlgItemText(IDC_PASSWORD, "pässwort");
    pDlg->SetDlgItemText(IDC_ACCOUNT, "bob");
    pDlg->SetDlgItemText(IDC_SERVER, "127.0.0.1:1100");
    pDlg->CheckDlgButton(IDC_USE_DEFAULT_SOUND, BST_UNCHECKED);
    pDlg->UpdateData(true);

    const CCheckerDlgTestAccess::CFormValues form = CCheckerDlgTestAccess::Form(*pDlg);
    EXPECT_EQ(form.bPlaySound, FALSE);
    EXPECT_EQ(form.bStartWithWindows, TRUE);
    EXPECT_EQ(form.bStartMailClient, TRUE);
    EXPECT_EQ(form.bRememberPassword, TRUE);
    EXPECT_EQ(form.strInterval, "42");
    EXPECT_EQ(form.strPassword, "pässwort");  // 8-bit text in the locale's encoding
    EXPECT_EQ(form.strAccount, "bob");
    EXPECT_EQ(form.strServer, "127.0.0.1:1100");
    EXPECT_EQ(form.bUseDefaultSound, FALSE);
}

TEST_F(ExchangeTest, SaveSettingsStoresTheForm)
{
    {
        auto pDlg = OpenForm();
        pDlg->SetDlgItemText(IDC_SERVER, "pop.example.org");
        pDlg->SetDlgItemText(IDC_ACCOUNT, "ann");  // no "@": stored exactly as typed
        pDlg->SetDlgItemText(IDC_PASSWORD, "pw1");
        pDlg->CheckDlgButton(IDC_REMEMBER_PASSWORD, BST_CHECKED);
        pDlg->SetDlgItemText(IDC_INTERVAL, "12");
        pDlg->CheckDlgButton(IDC_PLAY_SOUND, BST_UNCHECKED);
        pDlg->CheckDlgButton(IDC_USE_DEFAULT_SOUND, BST_UNCHECKED);
        pDlg->CheckDlgButton(IDC_START_MAIL_CLIENT, BST_CHECKED);
        pDlg->CheckDlgButton(IDC_START_WITH_WINDOWS, BST_CHECKED);
        CCheckerDlgTestAccess::Record(*pDlg).strSoundFile = "/tmp/chime.wav";
        pDlg->UpdateData(true);
        pDlg->SaveSettings();
        EXPECT_EQ(pDlg->GetDlgItemText(IDC_ACCOUNT), "ann");
    }

    CTempStore::CloseConnection();
    const CSettingsRecord stored = StoredRecord();
    EXPECT_EQ(CSettingsStore::StoreError(), "");
    EXPECT_EQ(stored.account.strServer, "pop.example.org");
    EXPECT_EQ(stored.account.strAccount, "ann");
    EXPECT_EQ(stored.account.strPassword, "pw1");
    EXPECT_TRUE(stored.account.bRememberPassword);
    EXPECT_EQ(stored.nIntervalMinutes, 12);
    EXPECT_FALSE(stored.bPlaySound);
    EXPECT_FALSE(stored.bUseDefaultSound);
    EXPECT_TRUE(stored.bStartMailClient);
    EXPECT_TRUE(stored.bStartAtLogin);
    EXPECT_EQ(stored.strSoundFile, "/tmp/chime.wav");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(m_store.GetAutostartFile())));
}

TEST_F(ExchangeTest, SaveSettingsLeavesAPasswordNotRememberedOutOfTheStore)
{
    {
        auto pDlg = OpenForm();
        pDlg->SetDlgItemText(IDC_PASSWORD, "typed-only");
        pDlg->CheckDlgButton(IDC_REMEMBER_PASSWORD, BST_UNCHECKED);
        pDlg->UpdateData(true);
        pDlg->SaveSettings();
        // This run keeps it.
        EXPECT_EQ(CCheckerDlgTestAccess::Record(*pDlg).account.strPassword, "typed-only");
    }
    CTempStore::CloseConnection();
    const CSettingsRecord stored = StoredRecord();
    EXPECT_FALSE(stored.account.bRememberPassword);
    EXPECT_EQ(stored.account.strPassword, "");
}

TEST_F(ExchangeTest, IntervalIsStoredAsItsLeadingNumber)
{
    struct CIntervalCase
    {
        const char* pszText;
        int nStored;
    };
    const CIntervalCase cases[] = {
        {"7", 7}, {"007", 7}, {" 8", 8}, {"9x", 9}, {"", 0}, {"abc", 0}, {"-4", -4},
        {"99999999999999999999", 2147483647},
    };
    for (const CIntervalCase& c : cases)
    {
        SCOPED_TRACE(c.pszText);
        {
            auto pDlg = OpenForm();
            pDlg->SetDlgItemText(IDC_INTERVAL, c.pszText);
            pDlg->UpdateData(true);
            pDlg->SaveSettings();
        }
        CTempStore::CloseConnection();
        const CSettingsRecord stored = StoredRecord();
        EXPECT_EQ(stored.nIntervalMinutes, c.nStored);
    }
}
