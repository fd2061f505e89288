// The password prompt, the About box and its place in the window's context
// menu, and the message about a store that cannot be used.
#include "CFormTestSupport.h"

#include "app/CAboutDlg.h"
#include "app/CPasswordDlg.h"
#include "platform/CMessageBox.h"
#include "res/resource.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace
{

QStringList LabelTexts(QWidget* pWindow)
{
    QStringList texts;
    for (QLabel* pLabel : pWindow->findChildren<QLabel*>())
        texts << pLabel->text();
    return texts;
}

QPushButton* Button(QWidget* pWindow, int nId)
{
    return pWindow->findChild<QPushButton*>(QString::number(nId));
}

}  // namespace

TEST(PasswordDlgTest, AsksForThePasswordOfTheAccount)
{
    CPasswordDlg dlg;
    dlg.m_strPromptAccount = "ann@example.org";
    CModalDriver driver("136", [](QWidget* pWindow) {
        EXPECT_EQ(pWindow->windowTitle(), "Enter your password ");
        const QStringList labels = LabelTexts(pWindow);
        EXPECT_TRUE(labels.contains("Enter password for"));
        EXPECT_TRUE(labels.contains("Password:"));
        auto* pAccount = pWindow->findChild<QLabel*>("1003");
        ASSERT_NE(pAccount, nullptr);
        EXPECT_EQ(pAccount->text(), "ann@example.org");
        auto* pEdit = pWindow->findChild<QLineEdit*>("1004");
        ASSERT_NE(pEdit, nullptr);
        EXPECT_EQ(pWindow->focusWidget(), pEdit);
        EXPECT_EQ(pEdit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(pEdit, "secret");
        Button(pWindow, IDOK)->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(dlg.m_strEnteredPassword, "secret");
}

TEST(PasswordDlgTest, AccountNameIsShownAsPlainText)
{
    CPasswordDlg dlg;
    dlg.m_strPromptAccount = "<b>ann</b>";
    dlg.Create();
    auto* pAccount = dlg.GetDlgItemAs<QLabel>(IDC_PROMPT_ACCOUNT);
    EXPECT_EQ(pAccount->textFormat(), Qt::PlainText);
    EXPECT_EQ(pAccount->text(), "<b>ann</b>");
    dlg.EndDialog(IDCANCEL);
}

TEST(PasswordDlgTest, CancelAndEscapeLeaveThePasswordUnread)
{
    struct CCase
    {
        const char* pszName;
        std::function<void(QWidget*)> fnEnd;
    };
    const CCase cases[] = {
        {"Cancel", [](QWidget* pWindow) { Button(pWindow, IDCANCEL)->click(); }},
        {"Escape", [](QWidget* pWindow) { QTest::keyClick(pWindow->findChild<QLineEdit*>("1004"), Qt::Key_Escape); }},
        {"CloseBox", [](QWidget* pWindow) { pWindow->close(); }},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CPasswordDlg dlg;
        dlg.m_strPromptAccount = "ann";
        CModalDriver driver("136", [&](QWidget* pWindow) {
            QTest::keyClicks(pWindow->findChild<QLineEdit*>("1004"), "typed");
            c.fnEnd(pWindow);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(driver.Ran());
        EXPECT_EQ(dlg.m_strEnteredPassword, "");
    }
}

TEST(AboutDlgTest, ShowsNameVersionAndCreditFromTheLeftMargin)
{
    CAboutDlg dlg;
    dlg.Create();
    EXPECT_EQ(dlg.windowTitle(), "About Velmora");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_ABOUT_TEXT), "Velmora version 1.0.0.5\n\nWritten by the Velmora developers.");

    // The text starts at the margin and the box is about as wide as it: no
    // empty third on the left, no room left for a picture that is not there.
    auto* pText = dlg.GetDlgItemAs<QLabel>(IDC_ABOUT_TEXT);
    ASSERT_NE(pText, nullptr);
    const QRect rcText = pText->geometry();
    EXPECT_LT(rcText.left(), dlg.width() / 20);
    const int nTextWidth = pText->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, pText->text()).width();
    EXPECT_LE(nTextWidth, rcText.width());
    EXPECT_GT(nTextWidth, dlg.width() / 2);
    EXPECT_TRUE(dlg.rect().contains(Button(&dlg, IDOK)->geometry()));
    dlg.EndDialog(IDOK);
}

using ContextMenuTest = CFormTest;

TEST_F(ContextMenuTest, AboutCommandOpensTheAboutBox)
{
    auto pDlg = OpenForm();
    ASSERT_FALSE(CCheckerDlgTestAccess::WindowMenu(*pDlg).actions().isEmpty());
    QAction* pAbout = CCheckerDlgTestAccess::WindowMenu(*pDlg).actions().constFirst();
    EXPECT_EQ(pAbout->text(), "&About Velmora");
    EXPECT_EQ(pAbout->objectName(), QString::number(ID_SYS_ABOUT));

    std::string strShown;
    CModalDriver driver("100", [&](QWidget* pWindow) {
        strShown = dynamic_cast<CDialog*>(pWindow)->GetDlgItemText(IDC_ABOUT_TEXT);
        Button(pWindow, IDOK)->click();
    });
    pAbout->trigger();
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(strShown.rfind("Velmora version 1.0.0.5", 0), 0u) << strShown;
}

using StoreErrorTest = CFormTest;

TEST_F(StoreErrorTest, UnusableStoreIsToldOnceAndLeftAsItWas)
{
    const QString strPath = QString::fromStdString(m_store.GetStorePath());
    const QByteArray garbage("this is no database, and it stays exactly like this\n");
    {
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }

    int nBoxes = 0;
    QString strMessage;
    auto fnCount = [&](QWidget* pWindow) {
        ++nBoxes;
        strMessage = dynamic_cast<QMessageBox*>(pWindow)->text();
        dynamic_cast<QMessageBox*>(pWindow)->button(QMessageBox::Ok)->click();
    };
    std::unique_ptr<CCheckerDlg> pDlg;
    {
        CModalDriver driver(CMessageBox::OBJECT_NAME, fnCount);
        pDlg = OpenForm();
        EXPECT_TRUE(WaitFor([&] { return driver.Ran(); }));
    }
    EXPECT_EQ(nBoxes, 1);
    EXPECT_TRUE(strMessage.contains(strPath)) << strMessage.toStdString();

    // Saving fails too; the user has been told already.
    {
        CModalDriver driver(CMessageBox::OBJECT_NAME, fnCount, std::chrono::milliseconds(200));
        pDlg->SetDlgItemText(IDC_ACCOUNT, "ann");
        pDlg->UpdateData(true);
        pDlg->SaveSettings();
    }
    EXPECT_EQ(nBoxes, 1);

    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}
