// The form's "Security:" row: where it stands, the tab order, its exchange
// with the store, and the warning before a password goes out in clear.
#include "CFormTestSupport.h"

#include "fixtures/StoredRecord.h"
#include "popups/CBalloonTip.h"
#include "res/resource.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using SecurityRowTest = CFormTest;

namespace
{
// The control that Tab moves to from pWidget.
QWidget* NextTabStop(QWidget* pWidget)
{
    for (QWidget* pNext = pWidget->nextInFocusChain(); pNext != pWidget; pNext = pNext->nextInFocusChain())
        if ((pNext->focusPolicy() & Qt::TabFocus) != 0 && pNext->isEnabled())
            return pNext;
    return nullptr;
}
}  // namespace

TEST_F(SecurityRowTest, ListOnTheServersRowInLineWithRememberPassword)
{
    auto pDlg = OpenForm();
    auto* pList = pDlg->GetDlgItemAs<QComboBox>(IDC_SECURITY);
    ASSERT_NE(pList, nullptr);
    QStringList items;
    for (int i = 0; i < pList->count(); ++i)
        items << pList->itemText(i);
    EXPECT_EQ(items, (QStringList{"SSL/TLS", "STARTTLS", "None"}));
    // A first run connects with TLS from the first byte.
    EXPECT_EQ(pList->currentText(), "SSL/TLS");

    const QRect rcServer = pDlg->GetDlgItem(IDC_SERVER)->geometry();
    const QRect rcRemember = pDlg->GetDlgItem(IDC_REMEMBER_PASSWORD)->geometry();
    EXPECT_GT(pList->geometry().left(), rcServer.right());
    EXPECT_EQ(pList->geometry().left(), rcRemember.left());
    EXPECT_LE(std::abs(pList->geometry().center().y() - rcServer.center().y()), 2);
    const auto labels = pDlg->findChildren<QLabel*>();
    const auto itLabel = std::find_if(labels.begin(), labels.end(), [](QLabel* p) { return p->text() == "Security:"; });
    ASSERT_NE(itLabel, labels.end());
    EXPECT_GT((*itLabel)->geometry().left(), rcServer.right());
    EXPECT_LT((*itLabel)->geometry().right(), pList->geometry().left());

    // Tab goes from the server to the list, and on to the CA file under it.
    EXPECT_EQ(NextTabStop(pDlg->GetDlgItem(IDC_SERVER)), pList);
    EXPECT_EQ(NextTabStop(pList), pDlg->GetDlgItem(IDC_CA_FILE));
}

TEST_F(SecurityRowTest, ExchangedWithTheStore)
{
    struct
    {
        int nStored;
        const char* pszShown;
    } const cases[] = {{0, "None"}, {1, "STARTTLS"}, {2, "SSL/TLS"}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszShown);
        StoreRecord([&](CSettingsRecord& record) { record.account.nSecurity = test.nStored; });
        auto pDlg = OpenForm();
        auto* pList = pDlg->GetDlgItemAs<QComboBox>(IDC_SECURITY);
        EXPECT_EQ(pList->currentText(), test.pszShown);
        // Each choice reaches the member and, through SaveSettings, the store.
        for (int nItem = 0; nItem < 3; ++nItem)
        {
            pList->setCurrentIndex(nItem);
            pDlg->UpdateData(true);
            EXPECT_EQ(CCheckerDlgTestAccess::Form(*pDlg).nSecurityItem, nItem);
            pDlg->SaveSettings();
            CTempStore::CloseConnection();
            EXPECT_EQ(StoredRecord().account.nSecurity, 2 - nItem);
        }
        CCheckerDlgTestAccess::CFormValues form = CCheckerDlgTestAccess::Form(*pDlg);
        form.nSecurityItem = SECURITY_ITEM_STARTTLS;
        CCheckerDlgTestAccess::SetForm(*pDlg, form);
        pDlg->UpdateData(false);
        EXPECT_EQ(pList->currentText(), "STARTTLS");
    }
}

// "OK" with clear text to a server of another machine warns once a run, and
// still goes on.
TEST_F(SecurityRowTest, ClearTextToAnotherMachineIsPointedOutOnce)
{
    struct
    {
        const char* pszServer;
        const char* pszSecurity;
        bool bWarned;
    } const cases[] = {
        {"pop.example.org", "None", true},   {"192.0.2.7:110", "None", true},
        {"pop.example.org", "STARTTLS", false}, {"pop.example.org", "SSL/TLS", false},
        {"localhost:1100", "None", false},   {"127.0.0.1:1100", "None", false},
        {"[::1]:1100", "None", false},
        // Addresses as the resolver reads them: short and octal IPv4, IPv4
        // mapped into IPv6, a zone; the rest of 127/8 but nothing past it.
        {"127.1:1100", "None", false},       {"0177.0.0.1", "None", false},
        {"[::ffff:127.0.0.2]:1100", "None", false}, {"[::1%lo]:1100", "None", false},
        {"LocalHost", "None", false},        {"128.0.0.1", "None", true},
        {"[::ffff:192.0.2.7]", "None", true}, {"[::2]:1100", "None", true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::string(test.pszServer) + " " + test.pszSecurity);
        auto pDlg = OpenForm();
        pDlg->SetDlgItemText(IDC_SERVER, test.pszServer);
        pDlg->SetDlgItemText(IDC_ACCOUNT, "ann");
        pDlg->GetDlgItemAs<QComboBox>(IDC_SECURITY)->setCurrentText(test.pszSecurity);
        pDlg->OnCommand(IDC_OK_BUTTON);
        CBalloonTip* pTip = ShownBalloon();
        EXPECT_EQ(pTip != nullptr, test.bWarned);
        if (pTip != nullptr)
        {
            EXPECT_EQ(pTip->Text(), "The password will be sent unencrypted.");
        }
        // OK went on: the form is stored (the window stays shown, for want of a tray).
        EXPECT_EQ(StoredRecord().account.strServer, test.pszServer);
        CloseBalloon();

        // Once a run.
        pDlg->OnOptions();
        pDlg->OnCommand(IDC_OK_BUTTON);
        EXPECT_EQ(ShownBalloon(), nullptr);
        CloseBalloon();
    }
}
