// ValidateForm: the eight rules in their order, the balloon of the first failing
// rule, silent validation, the check box that enables the sound chooser and
// the mail program's chooser that is always there.
#include "CFormTestSupport.h"

#include "res/CStringTable.h"
#include "popups/CBalloonTip.h"
#include "res/resource.h"

#include <QTest>

namespace
{

struct CFormCase
{
    const char* pszName;
    const char* pszServer;
    const char* pszAccount;
    const char* pszPassword;
    bool bRemember;
    const char* pszInterval;
    bool bPlaySound;
    bool bUseDefaultSound;
    const char* pszSoundFile;  // in the settings, not on the form
    bool bStartMailClient;
    const char* pszMailProgram;
    unsigned nExpectedString;  // 0: the form passes
    int nExpectedControl;
    const char* pszCaFile = "";
    // The rule holds only where the user confirms the form: silently the form passes.
    bool bOnlyWithTips = false;
};

const CFormCase s_cases[] = {
    {"AllFilled", "pop.example.org", "ann", "pw", true, "5", true, true, "", false, "", 0, 0},
    {"EmptyPasswordNotRemembered", "pop.example.org", "ann", "", false, "5", true, true, "", false, "", 0, 0},
    {"SoundFileWithoutDefault", "pop.example.org", "ann", "", false, "5", true, false, "/tmp/a.wav", false, "", 0, 0},
    {"MailClientChosen", "pop.example.org", "ann", "", false, "5", true, true, "", true, "/usr/bin/mutt", 0, 0},
    {"ServerAndAccountEmpty", "", "", "", false, "5", true, true, "", false, "", IDS_NEED_SERVER, IDC_SERVER},
    {"PortGiven", "pop.example.org:995", "ann", "", false, "5", true, true, "", false, "", 0, 0},
    {"PortOutOfRange", "127.0.0.1:99999", "ann", "", false, "5", true, true, "", false, "", IDS_NEED_VALID_PORT,
     IDC_SERVER},
    {"PortZero", "pop.example.org:0", "ann", "", false, "5", true, true, "", false, "", IDS_NEED_VALID_PORT,
     IDC_SERVER},
    {"PortNotANumber", "pop.example.org:pop3", "ann", "", false, "5", true, true, "", false, "", IDS_NEED_VALID_PORT,
     IDC_SERVER},
    {"AccountEmpty", "pop.example.org", "", "", false, "5", true, true, "", false, "", IDS_NEED_ACCOUNT, IDC_ACCOUNT},
    {"RememberedPasswordEmpty", "pop.example.org", "ann", "", true, "5", true, true, "", false, "", IDS_NEED_PASSWORD,
     IDC_PASSWORD},
    {"IntervalZero", "pop.example.org", "ann", "", false, "0", true, true, "", false, "", IDS_NEED_INTERVAL,
     IDC_INTERVAL},
    {"IntervalDoubleZero", "pop.example.org", "ann", "", false, "00", true, true, "", false, "", IDS_NEED_INTERVAL,
     IDC_INTERVAL},
    {"IntervalEmpty", "pop.example.org", "ann", "", false, "", true, true, "", false, "", IDS_NEED_INTERVAL,
     IDC_INTERVAL},
    {"IntervalNegative", "pop.example.org", "ann", "", false, "-3", true, true, "", false, "", IDS_NEED_INTERVAL,
     IDC_INTERVAL},
    {"NoSoundFileNoDefault", "pop.example.org", "ann", "", false, "5", true, false, "", false, "", IDS_NEED_SOUND_FILE,
     IDC_CHOOSE_SOUND},
    // "Play a sound" off does not excuse a missing sound file.
    {"NoSoundFileSoundOff", "pop.example.org", "ann", "", false, "5", false, false, "", false, "", IDS_NEED_SOUND_FILE,
     IDC_CHOOSE_SOUND},
    {"MailClientMissing", "pop.example.org", "ann", "", false, "5", true, true, "", true, "", IDS_NEED_MAIL_PROGRAM,
     IDC_CHOOSE_MAIL_CLIENT},
    // Several rules fail: the first one's balloon is the one shown.
    {"IntervalSoundAndClient", "pop.example.org", "ann", "", false, "0", true, false, "", true, "", IDS_NEED_INTERVAL,
     IDC_INTERVAL},
    {"PasswordAndLater", "pop.example.org", "ann", "", true, "", true, false, "", true, "", IDS_NEED_PASSWORD,
     IDC_PASSWORD},
    {"EverythingFails", "", "", "", true, "0", false, false, "", true, "", IDS_NEED_SERVER, IDC_SERVER},
    // The CA file: a file that can be read, or none.
    {"CaFileReadable", "pop.example.org", "ann", "", false, "5", true, true, "", false, "", 0, 0, "/etc/passwd"},
    {"CaFileMissing", "pop.example.org", "ann", "", false, "5", true, true, "", false, "", IDS_NEED_READABLE_CA_FILE,
     IDC_CA_FILE, "/nonexistent/ca.pem", true},
    {"CaFileAFolder", "pop.example.org", "ann", "", false, "5", true, true, "", false, "", IDS_NEED_READABLE_CA_FILE,
     IDC_CA_FILE, "/etc", true},
    {"IntervalBeforeCaFile", "pop.example.org", "ann", "", false, "0", true, true, "", false, "", IDS_NEED_INTERVAL,
     IDC_INTERVAL, "/nonexistent/ca.pem"},
};

class ValidationTest : public CFormTest, public ::testing::WithParamInterface<CFormCase>
{
protected:
    void Fill(CCheckerDlg& dlg, const CFormCase& c)
    {
        dlg.SetDlgItemText(IDC_SERVER, c.pszServer);
        dlg.SetDlgItemText(IDC_ACCOUNT, c.pszAccount);
        dlg.SetDlgItemText(IDC_PASSWORD, c.pszPassword);
        dlg.CheckDlgButton(IDC_REMEMBER_PASSWORD, c.bRemember);
        dlg.SetDlgItemText(IDC_INTERVAL, c.pszInterval);
        dlg.CheckDlgButton(IDC_PLAY_SOUND, c.bPlaySound);
        dlg.CheckDlgButton(IDC_USE_DEFAULT_SOUND, c.bUseDefaultSound);
        dlg.CheckDlgButton(IDC_START_MAIL_CLIENT, c.bStartMailClient);
        CCheckerDlgTestAccess::Record(dlg).strSoundFile = c.pszSoundFile;
        CCheckerDlgTestAccess::Record(dlg).strMailProgram = c.pszMailProgram;
        dlg.SetDlgItemText(IDC_CA_FILE, c.pszCaFile);
    }
};

// The balloon's tail ends on the centre of the control.
void ExpectPointsAt(const CBalloonTip& balloon, const QWidget& control)
{
    const QPoint ptTip = balloon.Place().topLeft() + balloon.TailTip();
    const QPoint ptCentre = control.mapToGlobal(control.rect().center());
    EXPECT_LE((ptTip - ptCentre).manhattanLength(), 3)
        << "tip " << ptTip.x() << "," << ptTip.y() << " centre " << ptCentre.x() << "," << ptCentre.y();
}

}  // namespace

TEST_P(ValidationTest, FirstFailingRuleShowsItsBalloon)
{
    const CFormCase& c = GetParam();
    auto pDlg = OpenForm();
    Fill(*pDlg, c);

    EXPECT_EQ(pDlg->ValidateForm(true), c.nExpectedString == 0);
    CBalloonTip* pBalloon = ShownBalloon();
    if (c.nExpectedString == 0)
    {
        EXPECT_EQ(pBalloon, nullptr);
        return;
    }
    ASSERT_NE(pBalloon, nullptr);
    EXPECT_EQ(pBalloon->Text(), LoadString(c.nExpectedString));
    EXPECT_TRUE(pBalloon->IsTailDown());
    ExpectPointsAt(*pBalloon, *pDlg->GetDlgItem(c.nExpectedControl));
}

TEST_P(ValidationTest, SilentValidationShowsNothing)
{
    const CFormCase& c = GetParam();
    auto pDlg = OpenForm();
    Fill(*pDlg, c);

    EXPECT_EQ(pDlg->ValidateForm(false), c.nExpectedString == 0 || c.bOnlyWithTips);
    EXPECT_FALSE(CBalloonTip::IsShowing());
}

INSTANTIATE_TEST_SUITE_P(Rules, ValidationTest, ::testing::ValuesIn(s_cases),
                         [](const ::testing::TestParamInfo<CFormCase>& info) { return info.param.pszName; });

using ValidationFlowTest = CFormTest;

TEST_F(ValidationFlowTest, SecondOkAfterTheTipVanishedShowsItAgain)
{
    auto pDlg = OpenForm();
    pDlg->SetDlgItemText(IDC_SERVER, "");
    pDlg->SetDlgItemText(IDC_ACCOUNT, "");

    EXPECT_FALSE(pDlg->ValidateForm(true));
    ASSERT_NE(ShownBalloon(), nullptr);
    // While the first balloon is up, a second request is refused.
    pDlg->SetDlgItemText(IDC_SERVER, "pop.example.org");
    EXPECT_FALSE(pDlg->ValidateForm(true));
    EXPECT_EQ(ShownBalloon()->Text(), LoadString(IDS_NEED_SERVER));

    CloseBalloon();
    pDlg->SetDlgItemText(IDC_SERVER, "");
    EXPECT_FALSE(pDlg->ValidateForm(true));
    ASSERT_NE(ShownBalloon(), nullptr);
    EXPECT_EQ(ShownBalloon()->Text(), LoadString(IDS_NEED_SERVER));
}

TEST_F(ValidationFlowTest, ValidationPullsTheControlsIntoTheMembers)
{
    auto pDlg = OpenForm();
    pDlg->SetDlgItemText(IDC_ACCOUNT, "bob");
    pDlg->SetDlgItemText(IDC_INTERVAL, "9");
    pDlg->ValidateForm(false);
    EXPECT_EQ(CCheckerDlgTestAccess::Form(*pDlg).strAccount, "bob");
    EXPECT_EQ(CCheckerDlgTestAccess::Form(*pDlg).strInterval, "9");
}

TEST_F(ValidationFlowTest, UseDefaultSoundDisablesTheSoundChooser)
{
    auto pDlg = OpenForm();
    QWidget* pBox = pDlg->GetDlgItem(IDC_USE_DEFAULT_SOUND);
    QWidget* pChooser = pDlg->GetDlgItem(IDC_CHOOSE_SOUND);
    ASSERT_TRUE(pDlg->IsDlgButtonChecked(IDC_USE_DEFAULT_SOUND));
    EXPECT_FALSE(pChooser->isEnabled());

    QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, QPoint(4, pBox->height() / 2));
    EXPECT_FALSE(pDlg->IsDlgButtonChecked(IDC_USE_DEFAULT_SOUND));
    EXPECT_TRUE(pChooser->isEnabled());

    QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, QPoint(4, pBox->height() / 2));
    EXPECT_FALSE(pChooser->isEnabled());
    // "Play a sound" enables nothing.
    pDlg->CheckDlgButton(IDC_PLAY_SOUND, BST_UNCHECKED);
    pDlg->OnCommand(IDC_PLAY_SOUND);
    EXPECT_FALSE(pChooser->isEnabled());
}

TEST_F(ValidationFlowTest, TheClientChooserIsThereWhetherOrNotNewMailStartsTheClient)
{
    // "Open mail" starts the chosen client too: it can be chosen either way.
    auto pDlg = OpenForm();
    QWidget* pBox = pDlg->GetDlgItem(IDC_START_MAIL_CLIENT);
    QWidget* pChooser = pDlg->GetDlgItem(IDC_CHOOSE_MAIL_CLIENT);
    ASSERT_FALSE(pDlg->IsDlgButtonChecked(IDC_START_MAIL_CLIENT));
    EXPECT_TRUE(pChooser->isEnabled());

    QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, QPoint(4, pBox->height() / 2));
    EXPECT_TRUE(pDlg->IsDlgButtonChecked(IDC_START_MAIL_CLIENT));
    EXPECT_TRUE(pChooser->isEnabled());
    pDlg->SetDlgItemText(IDC_ACCOUNT, "ann");
    EXPECT_FALSE(pDlg->ValidateForm(false));  // checked, and no client chosen

    QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, QPoint(4, pBox->height() / 2));
    EXPECT_TRUE(pChooser->isEnabled());
    EXPECT_TRUE(pDlg->ValidateForm(false));
}
