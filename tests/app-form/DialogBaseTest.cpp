// CDialog built from a template table: controls found by id, placed in dialog
// units, in tab order, with their styles; data exchange; the modal loop.
#include "CFormTestSupport.h"

#include "platform/CDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace
{

const CDialogTemplate& SampleTemplate()
{
    static const CDialogTemplate s_template{
        4711, "Sample", "MS Sans Serif", 8, 200, 100, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
        {
            {IDOK, EDialogItem::DefPushButton, "OK", 140, 80, 50, 14, WS_TABSTOP},
            {IDC_STATIC, EDialogItem::StaticText, "Name:", 7, 9, 30, 8, 0},
            {10, EDialogItem::Edit, "", 40, 7, 80, 12, WS_BORDER | WS_TABSTOP},
            {11, EDialogItem::Edit, "", 40, 23, 80, 12, WS_BORDER | WS_TABSTOP | ES_PASSWORD},
            {12, EDialogItem::Edit, "", 40, 39, 30, 12, WS_BORDER | WS_TABSTOP | ES_NUMBER},
            {13, EDialogItem::AutoCheckBox, "Flag", 7, 55, 60, 10, WS_TABSTOP},
            {14, EDialogItem::PushButton, "Off", 80, 55, 40, 14, WS_TABSTOP | WS_DISABLED},
            {IDC_STATIC, EDialogItem::GroupBox, "", 3, 3, 194, 70, 0},
            {IDCANCEL, EDialogItem::PushButton, "Cancel", 80, 80, 50, 14, WS_TABSTOP},
        }};
    return s_template;
}

class CSampleDlg : public CDialog
{
public:
    CSampleDlg() : CDialog(SampleTemplate()) {}

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, 10, m_strName);
        DDX_Check(pDX, 13, m_bFlag);
    }

    std::string m_strName = "initial";
    BOOL m_bFlag = TRUE;
};

}  // namespace

TEST(DialogBaseTest, ControlsCarryTheirIdsKindsAndStyles)
{
    CSampleDlg dlg;
    EXPECT_EQ(dlg.objectName(), "4711");
    EXPECT_EQ(dlg.windowTitle(), "Sample");
    EXPECT_NE(dlg.GetDlgItemAs<QPushButton>(IDOK), nullptr);
    EXPECT_TRUE(dlg.GetDlgItemAs<QPushButton>(IDOK)->isDefault());
    EXPECT_FALSE(dlg.GetDlgItemAs<QPushButton>(IDCANCEL)->isDefault());
    EXPECT_EQ(dlg.GetDlgItemAs<QLineEdit>(10)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dlg.GetDlgItemAs<QLineEdit>(11)->echoMode(), QLineEdit::Password);
    EXPECT_NE(dlg.GetDlgItemAs<QCheckBox>(13), nullptr);
    EXPECT_FALSE(dlg.GetDlgItem(14)->isEnabled());
    EXPECT_EQ(dlg.GetDlgItem(99), nullptr);
    EXPECT_EQ(dlg.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(dlg.findChildren<QGroupBox*>().size(), 1);

    // ES_NUMBER: digits only.
    const QValidator* pDigits = dlg.GetDlgItemAs<QLineEdit>(12)->validator();
    ASSERT_NE(pDigits, nullptr);
    for (const auto& [strText, bAccepted] :
         std::vector<std::pair<QString, bool>>{{"123", true},
                                              {"", true},
                                              {"12a", false},
                                              {"-1", false},
                                              {" 1", false},
                                              {QStringLiteral(u"\uFF11\uFF12"), false},  // full-width digits
                                              {QStringLiteral(u"\u0663"), false}})        // an Arabic-Indic digit
    {
        QString strCopy = strText;
        int nPos = 0;
        EXPECT_EQ(pDigits->validate(strCopy, nPos) == QValidator::Acceptable, bAccepted) << strText.toStdString();
    }
}

TEST(DialogBaseTest, DialogUnitsFollowTheFontsBaseUnits)
{
    CSampleDlg dlg;
    const int nX = dlg.BaseUnitX();
    const int nY = dlg.BaseUnitY();
    ASSERT_GT(nX, 3);
    ASSERT_GT(nY, 8);
    EXPECT_EQ(dlg.size(), QSize((200 * nX + 2) / 4, (100 * nY + 4) / 8));
    const QRect rcEdit = dlg.GetDlgItem(10)->geometry();
    EXPECT_EQ(rcEdit.left(), (40 * nX + 2) / 4);
    EXPECT_EQ(rcEdit.top(), (7 * nY + 4) / 8);
    EXPECT_EQ(rcEdit.right() + 1, (120 * nX + 2) / 4);
    EXPECT_EQ(rcEdit.bottom() + 1, (19 * nY + 4) / 8);
}

TEST(DialogBaseTest, TabOrderIsTheTemplateOrder)
{
    CSampleDlg dlg;
    QStringList order;
    QWidget* pFirst = dlg.GetDlgItem(IDOK);
    QWidget* pWidget = pFirst;
    do
    {
        if (pWidget->focusPolicy() & Qt::TabFocus)
            order << pWidget->objectName();
        pWidget = pWidget->nextInFocusChain();
    } while (pWidget != pFirst && order.size() < 20);
    EXPECT_EQ(order, QStringList({"1", "10", "11", "12", "13", "14", "2"}));
}

TEST(DialogBaseTest, UpdateDataExchangesBothWays)
{
    CSampleDlg dlg;
    dlg.Create();  // OnInitDialog pushes the members
    EXPECT_EQ(dlg.GetDlgItemText(10), "initial");
    EXPECT_EQ(dlg.IsDlgButtonChecked(13), BST_CHECKED);
    EXPECT_EQ(dlg.focusWidget(), dlg.GetDlgItem(IDOK));  // first control in tab order

    dlg.SetDlgItemText(10, "changed");
    dlg.CheckDlgButton(13, BST_UNCHECKED);
    dlg.UpdateData(true);
    EXPECT_EQ(dlg.m_strName, "changed");
    EXPECT_EQ(dlg.m_bFlag, FALSE);
    dlg.EndDialog(IDCANCEL);
}

TEST(DialogBaseTest, ModalLoopOutlivesHidingAndEndsWithEndDialog)
{
    CSampleDlg dlg;
    bool bStillRunning = false;
    CModalDriver driver("4711", [&](QWidget*) {
        dlg.hide();
        // Two turns of the loop later it is still running (a loop that hiding
        // had ended would have returned 0 by then).
        QTimer::singleShot(0, &dlg, [&] {
            QTimer::singleShot(0, &dlg, [&] {
                bStillRunning = true;
                dlg.EndDialog(42);
            });
        });
    });
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_TRUE(bStillRunning);
}

TEST(DialogBaseTest, OkPullsTheControlsAndEndsWithIdok)
{
    CSampleDlg dlg;
    CModalDriver driver("4711", [&](QWidget*) {
        dlg.SetDlgItemText(10, "typed");
        dlg.GetDlgItemAs<QPushButton>(IDOK)->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strName, "typed");
}
