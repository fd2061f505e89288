// The balloon tip: one at a time, the tail's tip on the control's centre, the
// one-line or wrapped text, closing on a click or after its lifetime.
#include "popups/CBalloonTip.h"

#include "fixtures/CTraceRecorder.h"
#include "fixtures/WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
class BalloonTipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window.setGeometry(300, 400, 500, 300);
        m_button.setObjectName(QStringLiteral("1000"));
        m_button.setGeometry(40, 200, 120, 30);
        m_edit.setObjectName(QStringLiteral("1002"));
        m_edit.setGeometry(40, 40, 200, 20);
        m_window.show();
    }

    void TearDown() override
    {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pTip = dynamic_cast<CBalloonTip*>(pWidget))
                pTip->close();
        EXPECT_TRUE(WaitFor([] { return !CBalloonTip::IsShowing(); }));
    }

    static QPoint CentreOf(const QWidget& widget)
    {
        const QRect rc(widget.mapToGlobal(QPoint(0, 0)), widget.size());
        return QPoint((2 * rc.x() + rc.width()) / 2, (2 * rc.y() + rc.height()) / 2);
    }

    // The rows of the label that hold red text pixels: first and last.
    static std::pair<int, int> RedRows(CBalloonTip& tip)
    {
        const QImage image = tip.grab().toImage();
        int nFirst = -1, nLast = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
            {
                const QRgb c = image.pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) < 120 && qBlue(c) < 120)
                {
                    if (nFirst < 0)
                        nFirst = y;
                    nLast = y;
                    break;
                }
            }
        return {nFirst, nLast};
    }

    QWidget m_window;
    QPushButton m_button{QStringLiteral("Check email now!"), &m_window};
    QWidget m_edit{&m_window};
};
}  // namespace

TEST_F(BalloonTipTest, ASecondRequestWhileOneShowsIsRefused)
{
    CBalloonTip* pFirst = CBalloonTip::PointAt(&m_button, "No new messages.", 3, true);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(CBalloonTip::IsShowing());
    EXPECT_TRUE(pFirst->isVisible());
    EXPECT_EQ(CBalloonTip::PointAt(&m_edit, "Enter your server name.", 3, true), nullptr);
    EXPECT_EQ(CBalloonTip::PointAt(&m_button, "No new messages.", 3, false), nullptr);
    int nTips = 0;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        nTips += dynamic_cast<CBalloonTip*>(pWidget) != nullptr ? 1 : 0;
    EXPECT_EQ(nTips, 1);
    EXPECT_EQ(pFirst->Text(), "No new messages.");
}

TEST_F(BalloonTipTest, TheTailsTipLiesOnTheControlsCentreInBothDirections)
{
    for (bool bTailDown : {true, false})
    {
        CBalloonTip* pTip = CBalloonTip::PointAt(&m_button, "No new messages.", 3, bTailDown);
        ASSERT_NE(pTip, nullptr);
        const QPoint ptCentre = CentreOf(m_button);
        const QRect rcWindow = pTip->geometry();
        EXPECT_EQ(rcWindow.size(), QSize(350, 120));
        EXPECT_EQ(rcWindow, pTip->Place());
        EXPECT_EQ(rcWindow.topLeft() + pTip->TailTip(), ptCentre) << "tail down " << bTailDown;

        // The shape reaches the point: there is tail within a few pixels of it,
        // and the body lies on the far side.
        const QRegion shape = pTip->mask();
        const QPoint ptTip = pTip->TailTip();
        if (bTailDown)
        {
            EXPECT_EQ(ptTip, QPoint(227, 120));
            EXPECT_TRUE(shape.intersects(QRect(ptTip.x() - 2, ptTip.y() - 4, 8, 4)));
            EXPECT_LT(rcWindow.bottom(), ptCentre.y());
            EXPECT_EQ(pTip->Label(), QRect(35, 12, 280, 72));
            EXPECT_TRUE(shape.contains(QPoint(175, 45)));   // body
            EXPECT_FALSE(shape.contains(QPoint(20, 110)));  // below the body, away from the tail
        }
        else
        {
            EXPECT_EQ(ptTip, QPoint(122, 0));
            EXPECT_TRUE(shape.intersects(QRect(ptTip.x() - 6, ptTip.y(), 8, 4)));
            EXPECT_EQ(rcWindow.top(), ptCentre.y());
            EXPECT_EQ(pTip->Label(), QRect(35, 36, 280, 72));
            EXPECT_TRUE(shape.contains(QPoint(175, 75)));
            EXPECT_FALSE(shape.contains(QPoint(330, 10)));
        }
        pTip->close();
        ASSERT_TRUE(WaitFor([] { return !CBalloonTip::IsShowing(); }));
    }
}

TEST_F(BalloonTipTest, ShortTextIsOneCentredLineLongTextIsWrapped)
{
    const int nLine = QFontMetrics(CBalloonTip::BalloonFont()).height();
    EXPECT_LE(nLine, 17);
    EXPECT_TRUE(CBalloonTip::BalloonFont().bold());

    CBalloonTip* pShort = CBalloonTip::PointAt(&m_button, "No new messages.", 3, true);
    ASSERT_NE(pShort, nullptr);
    EXPECT_TRUE(pShort->IsOneLine());
    auto [nTop, nBottom] = RedRows(*pShort);
    ASSERT_GE(nTop, 0);
    EXPECT_LE(nBottom - nTop, nLine);
    const int nMiddle = pShort->Label().center().y();
    EXPECT_NEAR((nTop + nBottom) / 2, nMiddle, 3);
    pShort->close();
    ASSERT_TRUE(WaitFor([] { return !CBalloonTip::IsShowing(); }));

    CBalloonTip* pLong = CBalloonTip::PointAt(
        &m_button, "Error from the server: [AUTH] Authentication failed, try again later", 3, true);
    ASSERT_NE(pLong, nullptr);
    EXPECT_FALSE(pLong->IsOneLine());
    std::tie(nTop, nBottom) = RedRows(*pLong);
    ASSERT_GE(nTop, 0);
    EXPECT_GT(nBottom - nTop, nLine);                 // more than one line
    EXPECT_GE(nTop, pLong->Label().top());             // from the top of the label
    EXPECT_LE(nBottom, pLong->Label().bottom());
}

TEST_F(BalloonTipTest, EitherButtonClosesItAndTheNextRequestShowsANewOne)
{
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton})
    {
        QPointer<CBalloonTip> pTip = CBalloonTip::PointAt(&m_button, "No new messages.", 3, true);
        ASSERT_FALSE(pTip.isNull());
        QTest::mousePress(pTip.data(), button, {}, QPoint(175, 45));
        ASSERT_TRUE(WaitFor([&] { return pTip.isNull(); }));
        EXPECT_FALSE(CBalloonTip::IsShowing());
    }
    CBalloonTip* pNext = CBalloonTip::PointAt(&m_edit, "Enter your server name.", 3, true);
    ASSERT_NE(pNext, nullptr);
    EXPECT_EQ(pNext->Text(), "Enter your server name.");
}

TEST_F(BalloonTipTest, ClosesItselfAfterItsLifetime)
{
    QElapsedTimer clock;
    clock.start();
    QPointer<CBalloonTip> pTip = CBalloonTip::PointAt(&m_button, "No new messages.", 1, true);
    ASSERT_FALSE(pTip.isNull());
    EXPECT_TRUE(WaitFor([&] { return pTip.isNull(); }, 5000));
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_FALSE(CBalloonTip::IsShowing());
}

TEST_F(BalloonTipTest, NoTargetNoBalloon)
{
    EXPECT_EQ(CBalloonTip::PointAt(nullptr, "text", 3, true), nullptr);
    EXPECT_FALSE(CBalloonTip::IsShowing());
}

TEST_F(BalloonTipTest, EachBalloonShownIsTracedWithTheControlsId)
{
    CTraceRecorder trace;
    CBalloonTip::PointAt(&m_edit, "Enter your server name.", 3, true);
    CBalloonTip::PointAt(&m_button, "refused", 3, true);
    const std::string strTrace = trace.Contents();
    EXPECT_NE(strTrace.find("balloon 1002 Enter your server name.\n"), std::string::npos) << strTrace;
    EXPECT_EQ(strTrace.find("refused"), std::string::npos) << strTrace;
}
