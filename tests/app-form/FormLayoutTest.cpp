// The options form as laid out: the tab order runs through the rows as they
// are read, each from left to right, and no control covers another.
#include "CFormTestSupport.h"

#include "res/resource.h"

#include <QGroupBox>
#include <QLabel>

using FormLayoutTest = CFormTest;

namespace
{
// The controls Tab visits from pFirst on, once round.
std::vector<QWidget*> TabChain(QWidget* pFirst)
{
    std::vector<QWidget*> chain{pFirst};
    for (QWidget* pNext = pFirst->nextInFocusChain(); pNext != pFirst; pNext = pNext->nextInFocusChain())
        if ((pNext->focusPolicy() & Qt::TabFocus) != 0 && pNext->isEnabled() && pNext->isVisibleTo(pFirst->window()))
            chain.push_back(pNext);
    return chain;
}
}  // namespace

TEST_F(FormLayoutTest, TabRunsThroughTheRowsAsTheyAreRead)
{
    auto pDlg = OpenForm();
    // Every control enabled, the sound chooser too.
    pDlg->CheckDlgButton(IDC_USE_DEFAULT_SOUND, BST_UNCHECKED);
    pDlg->OnCommand(IDC_USE_DEFAULT_SOUND);

    const std::vector<QWidget*> chain = TabChain(pDlg->GetDlgItem(IDC_SERVER));
    std::vector<int> ids;
    for (QWidget* pWidget : chain)
        ids.push_back(pWidget->objectName().toInt());
    const std::vector<int> expected = {
        IDC_SERVER,           IDC_SECURITY,           IDC_CA_FILE,           IDC_CHOOSE_CA_FILE,
        IDC_ACCOUNT,          IDC_PASSWORD,           IDC_REMEMBER_PASSWORD, IDC_INTERVAL,
        IDC_START_WITH_WINDOWS, IDC_PLAY_SOUND,       IDC_START_MAIL_CLIENT, IDC_USE_DEFAULT_SOUND,
        IDC_CHOOSE_MAIL_CLIENT, IDC_CHOOSE_SOUND,     IDC_CHECK_NOW,         IDC_OK_BUTTON,
        IDC_EXIT_BUTTON};
    EXPECT_EQ(ids, expected);

    // What the list says, read off the screen: each next stop is on the same
    // row further right, or on a lower row.
    for (std::size_t i = 1; i < chain.size(); ++i)
    {
        const QRect rcPrev = chain[i - 1]->geometry();
        const QRect rcNext = chain[i]->geometry();
        SCOPED_TRACE(chain[i - 1]->objectName().toStdString() + " -> " + chain[i]->objectName().toStdString());
        const bool bSameRow = std::abs(rcNext.center().y() - rcPrev.center().y()) <= rcPrev.height() / 2;
        if (bSameRow)
            EXPECT_GT(rcNext.left(), rcPrev.right());
        else
            EXPECT_GT(rcNext.center().y(), rcPrev.center().y());
    }
}

TEST_F(FormLayoutTest, NoControlCoversAnother)
{
    auto pDlg = OpenForm();
    std::vector<QWidget*> controls;
    for (QWidget* pChild : pDlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QGroupBox*>(pChild) == nullptr && !pChild->isWindow() && pChild->isVisibleTo(pDlg.get()))
            controls.push_back(pChild);
    ASSERT_GT(controls.size(), 20u);
    auto fnName = [](QWidget* p) {
        const auto* pLabel = qobject_cast<QLabel*>(p);
        return (pLabel != nullptr ? pLabel->text() : p->objectName()).toStdString();
    };
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        EXPECT_TRUE(pDlg->rect().contains(controls[i]->geometry())) << fnName(controls[i]);
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << fnName(controls[i]) << " and " << fnName(controls[j]);
    }
}
