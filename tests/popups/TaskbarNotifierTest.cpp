// The sliding notification window: timing, edges and the slide tick by tick,
// Popup in every phase, click and hover, skin and shape, text layout, trace.
#include "popups/CTaskbarNotifier.h"

#include "fixtures/CTraceRecorder.h"
#include "platform/CWindowMessage.h"
#include "fixtures/WaitFor.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
constexpr int SKIN_WIDTH = 220;
constexpr int SKIN_HEIGHT = 93;
constexpr std::uint16_t SKIN_ID = 131;
const QRect SCREEN(0, 0, 1920, 1080);

// A skin whose every pixel differs from its neighbours, so that a wrong part
// of it shows.
QImage SyntheticSkin(int nWidth = SKIN_WIDTH, int nHeight = SKIN_HEIGHT)
{
    QImage image(nWidth, nHeight, QImage::Format_RGB32);
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x)
            image.setPixel(x, y, qRgb(x % 256, (y * 2) % 256, 128 + (x + y) % 64));
    return image;
}

// Opens the handlers so that a test can tick the timers itself.
class CTestNotifier : public CTaskbarNotifier
{
public:
    using CTaskbarNotifier::OnTimer;
};

// Records the window messages posted to it.
class COwner : public QWidget
{
public:
    struct CMessage
    {
        unsigned nMessage;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<CMessage> m_messages;

protected:
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == static_cast<QEvent::Type>(WM_NOTIFIER_CLICKED))
        {
            auto* pMessage = static_cast<CWindowMessage*>(pEvent);
            m_messages.push_back({pMessage->Message(), pMessage->WParam(), pMessage->LParam()});
            return true;
        }
        return QWidget::event(pEvent);
    }
};

// Counts the events of one type that reach the object it filters.
class CEventCounter : public QObject
{
public:
    CEventCounter(QEvent::Type eType, int& nCount) : m_eType(eType), m_nCount(nCount) {}
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == m_eType)
            ++m_nCount;
        return QObject::eventFilter(pObject, pEvent);
    }

private:
    QEvent::Type m_eType;
    int& m_nCount;
};

class TaskbarNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_notifier.SetBitmapLoader([this](std::uint16_t nId) {
            return nId == SKIN_ID ? m_skin : QImage();
        });
        m_notifier.SetPanelLocator([this] { return CTaskbarNotifier::CPanelPlace{SCREEN, m_rcPanel}; });
        ASSERT_TRUE(m_notifier.CreateHidden(&m_owner));
        ASSERT_TRUE(m_notifier.LoadSkin(SKIN_ID, -1, -1, -1));
    }

    // Ticks the running timer of the current phase until the phase changes.
    int TickUntilPhase(int nPhase, int nLimit = 1000)
    {
        int nTicks = 0;
        while (m_notifier.Phase() != nPhase && nTicks < nLimit)
        {
            for (unsigned nId : {1u, 2u, 3u})
                if (m_notifier.Timers().IsTimerSet(nId))
                {
                    m_notifier.OnTimer(nId);
                    break;
                }
            ++nTicks;
        }
        return nTicks;
    }

    void ShowFully(const char* pszText = "text")
    {
        m_notifier.Popup(pszText, 200, 6000, 200);
        TickUntilPhase(CTaskbarNotifier::PHASE_WAITING);
        ASSERT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_WAITING);
    }

    QImage m_skin = SyntheticSkin();
    QRect m_rcPanel{0, 1040, 1920, 40};
    COwner m_owner;
    CTestNotifier m_notifier;
};
}  // namespace

// --- timing ---------------------------------------------------------------

struct TimingCase
{
    std::uint32_t nTimeMs, nFloor;
    int nDimension;
    std::uint32_t nTick;
    int nStep;
};

TEST(SlideTimingTest, TicksOfAtLeastTheFloorAndAtLeastOnePixel)
{
    const TimingCase cases[] = {
        {600, 10, 93, 10, 1},     // 60 ticks < 93 pixels
        {200, 50, 93, 50, 23},    // 4 ticks; the fifth passes 93 and is clamped
        {200, 10, 93, 10, 4},     // 20 ticks
        {200, 10, 220, 10, 11},   // 20 ticks across the width
        {5000, 10, 93, 53, 1},    // 500 ticks would be more than the 93 pixels
        {50, 50, 93, 50, 93},     // not above the floor: one step of everything
        {30, 50, 93, 50, 93},
        {0, 10, 93, 10, 93},
        {600, 10, 0, 600, 0},     // no skin: one tick of nothing, no division by zero
    };
    for (const TimingCase& c : cases)
    {
        const auto timing = CTaskbarNotifier::SlideTiming(c.nTimeMs, c.nFloor, c.nDimension);
        EXPECT_EQ(timing.nTick, c.nTick) << c.nTimeMs << " ms, floor " << c.nFloor << ", " << c.nDimension;
        EXPECT_EQ(timing.nStep, c.nStep) << c.nTimeMs << " ms, floor " << c.nFloor << ", " << c.nDimension;
    }
}

TEST_F(TaskbarNotifierTest, PopupUsesTheTenMillisecondFloor)
{
    EXPECT_EQ(m_notifier.TickFloor(), 10u);
    EXPECT_STREQ(m_notifier.metaObject()->className(), "CTaskbarNotifier");
    m_notifier.Popup("x", 600, 6000, 200);
    EXPECT_EQ(m_notifier.AppearTiming().nTick, 10u);
    EXPECT_EQ(m_notifier.AppearTiming().nStep, 1);
    EXPECT_EQ(m_notifier.VanishTiming().nTick, 10u);
    EXPECT_EQ(m_notifier.VanishTiming().nStep, 4);
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_APPEAR), 10);
}

// --- where the panel is ------------------------------------------------------

TEST(PanelTest, ThePanelIsTheStripTheScreenDoesNotOffer)
{
    struct Case
    {
        QRect rcGeometry, rcAvailable, rcPanel;
        int nEdge;
    };
    const Case cases[] = {
        {SCREEN, QRect(0, 0, 1920, 1040), QRect(0, 1040, 1920, 40), CTaskbarNotifier::EDGE_BOTTOM},
        {SCREEN, QRect(0, 30, 1920, 1050), QRect(0, 0, 1920, 30), CTaskbarNotifier::EDGE_TOP},
        {SCREEN, QRect(48, 0, 1872, 1080), QRect(0, 0, 48, 1080), CTaskbarNotifier::EDGE_LEFT},
        {SCREEN, QRect(0, 0, 1872, 1080), QRect(1872, 0, 48, 1080), CTaskbarNotifier::EDGE_RIGHT},
        // no panel: an empty strip along the bottom, so the window rises at the
        // bottom right corner
        {SCREEN, SCREEN, QRect(0, 1080, 1920, 0), CTaskbarNotifier::EDGE_BOTTOM},
        // panels at the top and the bottom: the bottom one
        {SCREEN, QRect(0, 30, 1920, 1010), QRect(0, 1040, 1920, 40), CTaskbarNotifier::EDGE_BOTTOM},
        // a second screen right of the first
        {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 994), QRect(1920, 994, 1280, 30),
         CTaskbarNotifier::EDGE_BOTTOM},
        {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1230, 1024), QRect(3150, 0, 50, 1024),
         CTaskbarNotifier::EDGE_RIGHT},
    };
    for (const Case& c : cases)
    {
        const auto place = CTaskbarNotifier::PanelOf(c.rcGeometry, c.rcAvailable);
        EXPECT_EQ(place.rcScreen, c.rcGeometry);
        EXPECT_EQ(place.rcPanel, c.rcPanel) << c.rcAvailable.x() << "," << c.rcAvailable.y();
        EXPECT_EQ(CTaskbarNotifier::EdgeOf(place), c.nEdge) << c.rcAvailable.x() << "," << c.rcAvailable.y();
    }
}

TEST(PanelTest, EdgesAreFoundWithinTwentyPixels)
{
    struct Case
    {
        QRect rcPanel;
        int nEdge;
    };
    const Case cases[] = {
        {QRect(19, 1040, 1882, 40), CTaskbarNotifier::EDGE_BOTTOM},  // both ends 19 px in
        {QRect(10, 19, 1900, 40), CTaskbarNotifier::EDGE_TOP},
        {QRect(10, 20, 1900, 40), CTaskbarNotifier::EDGE_BOTTOM},    // 20 px is not at the top
        {QRect(20, 1040, 1900, 40), CTaskbarNotifier::EDGE_RIGHT},   // left end 20 px in
        {QRect(0, 0, 60, 1080), CTaskbarNotifier::EDGE_LEFT},
        {QRect(), CTaskbarNotifier::EDGE_LEFT},                      // no panel found at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTaskbarNotifier::EdgeOf({SCREEN, c.rcPanel}), c.nEdge)
            << c.rcPanel.x() << "," << c.rcPanel.y() << " " << c.rcPanel.width();
}

// --- the slide along each edge ---------------------------------------------------

struct EdgeCase
{
    const char* pszName;
    QRect rcPanel;
    int nEdge;
    QRect rcStart;    // after Popup, before the first tick
    QRect rcFull;     // fully shown
    int nStep;        // 200 ms at the 10 ms floor: 20 ticks
    int nLastTick;    // the tick that ends the slide
    int nShrinkTicks; // ticks that take the size to zero or below
};

class NotifierEdgeTest : public TaskbarNotifierTest, public ::testing::WithParamInterface<EdgeCase>
{
};

// The window while sliding: nSize pixels of the sliding dimension shown.
static QRect SlidPlacement(const EdgeCase& c, int nSize)
{
    const QRect& rcFull = c.rcFull;
    switch (c.nEdge)
    {
    case CTaskbarNotifier::EDGE_LEFT: return QRect(rcFull.x(), rcFull.y(), nSize, rcFull.height());
    case CTaskbarNotifier::EDGE_TOP: return QRect(rcFull.x(), rcFull.y(), rcFull.width(), nSize);
    case CTaskbarNotifier::EDGE_RIGHT:
        return QRect(c.rcStart.x() - nSize, rcFull.y(), nSize, rcFull.height());
    default: return QRect(rcFull.x(), c.rcStart.y() - nSize, rcFull.width(), nSize);
    }
}

TEST_P(NotifierEdgeTest, SlidesOutWaitsAndSlidesBack)
{
    const EdgeCase& c = GetParam();
    m_rcPanel = c.rcPanel;
    m_notifier.Popup("You got a new message from Ann\nHello", 200, 6000, 200);
    EXPECT_EQ(m_notifier.Edge(), c.nEdge);
    EXPECT_EQ(m_notifier.Placement(), c.rcStart);
    EXPECT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_HIDDEN);
    EXPECT_FALSE(m_notifier.isVisible());  // nothing of it shows yet
    EXPECT_EQ(m_notifier.AppearTiming().nStep, c.nStep);

    for (int k = 1; k < c.nLastTick; ++k)
    {
        m_notifier.OnTimer(CTaskbarNotifier::TIMER_APPEAR);
        ASSERT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_APPEARING) << "tick " << k;
        ASSERT_EQ(m_notifier.Placement(), SlidPlacement(c, k * c.nStep)) << "tick " << k;
        ASSERT_TRUE(m_notifier.isVisible());
        ASSERT_EQ(m_notifier.geometry(), m_notifier.Placement()) << "tick " << k;
    }
    m_notifier.OnTimer(CTaskbarNotifier::TIMER_APPEAR);
    EXPECT_EQ(m_notifier.Placement(), c.rcFull);
    EXPECT_EQ(m_notifier.geometry(), c.rcFull);
    EXPECT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_WAITING);
    EXPECT_FALSE(m_notifier.Timers().IsTimerSet(CTaskbarNotifier::TIMER_APPEAR));
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_WAIT), 6000);

    // The wait ends; the window does not move until the first disappearing tick.
    m_notifier.OnTimer(CTaskbarNotifier::TIMER_WAIT);
    EXPECT_FALSE(m_notifier.Timers().IsTimerSet(CTaskbarNotifier::TIMER_WAIT));
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_DISAPPEAR), 10);
    EXPECT_EQ(m_notifier.Placement(), c.rcFull);

    const int nDimension = (c.nEdge % 2 == 0) ? SKIN_WIDTH : SKIN_HEIGHT;
    for (int k = 1; k <= c.nShrinkTicks; ++k)
    {
        m_notifier.OnTimer(CTaskbarNotifier::TIMER_DISAPPEAR);
        ASSERT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_DISAPPEARING);
        ASSERT_EQ(m_notifier.Placement(), SlidPlacement(c, nDimension - k * c.nStep)) << "tick " << k;
        ASSERT_EQ(m_notifier.isVisible(), nDimension - k * c.nStep > 0) << "tick " << k;
    }
    m_notifier.OnTimer(CTaskbarNotifier::TIMER_DISAPPEAR);
    EXPECT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_HIDDEN);
    EXPECT_EQ(m_notifier.Placement(), QRect(0, 0, 0, 0));
    EXPECT_FALSE(m_notifier.isVisible());
    for (unsigned nId : {1u, 2u, 3u})
        EXPECT_FALSE(m_notifier.Timers().IsTimerSet(nId)) << nId;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, NotifierEdgeTest,
    ::testing::Values(
        // full width reached exactly on the 20th tick ends the slide there
        EdgeCase{"left", QRect(0, 0, 60, 1080), CTaskbarNotifier::EDGE_LEFT, QRect(60, 987, 0, 93),
                 QRect(60, 987, 220, 93), 11, 20, 20},
        EdgeCase{"top", QRect(0, 0, 1920, 40), CTaskbarNotifier::EDGE_TOP, QRect(1700, 40, 220, 0),
                 QRect(1700, 40, 220, 93), 4, 24, 24},
        // on the right, reaching the full width exactly ends the slide a tick later
        EdgeCase{"right", QRect(1860, 0, 60, 1080), CTaskbarNotifier::EDGE_RIGHT,
                 QRect(1860, 987, 0, 93), QRect(1640, 987, 220, 93), 11, 21, 20},
        EdgeCase{"bottom", QRect(0, 1040, 1920, 40), CTaskbarNotifier::EDGE_BOTTOM,
                 QRect(1700, 1040, 220, 0), QRect(1700, 947, 220, 93), 4, 24, 24}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.pszName); });

// --- Popup in each phase ---------------------------------------------------------------

// The window is raised once, when it appears, not at each step of the slide
// (some hundred times a second would keep the window manager busy): the
// z-order changes showing it brings do not grow with the slide's steps.
TEST_F(TaskbarNotifierTest, RaisesTheWindowOnceWhenItAppears)
{
    int nRaises = 0;
    CEventCounter counter(QEvent::ZOrderChange, nRaises);
    m_notifier.installEventFilter(&counter);
    int nPerAppearance = 0;
    for (int nRound = 1; nRound <= 2; ++nRound)
    {
        m_notifier.Popup("text", 200, 50, 200);
        m_notifier.OnTimer(CTaskbarNotifier::TIMER_APPEAR);
        ASSERT_TRUE(m_notifier.isVisible());
        if (nRound == 1)
            nPerAppearance = nRaises;
        EXPECT_GE(nPerAppearance, 1);
        EXPECT_GT(TickUntilPhase(CTaskbarNotifier::PHASE_WAITING), 2);
        TickUntilPhase(CTaskbarNotifier::PHASE_HIDDEN);
        ASSERT_FALSE(m_notifier.isVisible());
        EXPECT_EQ(nRaises, nRound * nPerAppearance);
    }
    m_notifier.removeEventFilter(&counter);
}

TEST_F(TaskbarNotifierTest, PopupWhileAppearingKeepsThePeriodAndTakesTheNewStep)
{
    m_notifier.Popup("first", 200, 6000, 200);
    for (int i = 0; i < 3; ++i)
        m_notifier.OnTimer(CTaskbarNotifier::TIMER_APPEAR);
    const QRect rcBefore = m_notifier.Placement();
    m_notifier.Popup("second", 600, 6000, 200);
    EXPECT_EQ(m_notifier.Note(), "second");
    EXPECT_EQ(m_notifier.Placement(), rcBefore);
    EXPECT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_APPEARING);
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_APPEAR), 10);
    EXPECT_EQ(m_notifier.AppearTiming().nStep, 1);
    m_notifier.OnTimer(CTaskbarNotifier::TIMER_APPEAR);
    EXPECT_EQ(m_notifier.Placement().height(), rcBefore.height() + 1);
}

TEST_F(TaskbarNotifierTest, PopupWhileWaitingRestartsTheStay)
{
    ShowFully("first");
    const QRect rcFull = m_notifier.Placement();
    m_notifier.Popup("second", 600, 9000, 200);
    EXPECT_EQ(m_notifier.Note(), "second");
    EXPECT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_WAITING);
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_WAIT), 9000);
    EXPECT_EQ(m_notifier.Placement(), rcFull);
    EXPECT_FALSE(m_notifier.Timers().IsTimerSet(CTaskbarNotifier::TIMER_APPEAR));
}

TEST_F(TaskbarNotifierTest, PopupJustAfterTheWaitWaitsAgainInsteadOfVanishing)
{
    ShowFully("first");
    m_notifier.OnTimer(CTaskbarNotifier::TIMER_WAIT);  // the first disappearing tick is due
    m_notifier.Popup("second", 600, 6000, 200);
    EXPECT_FALSE(m_notifier.Timers().IsTimerSet(CTaskbarNotifier::TIMER_DISAPPEAR));
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_WAIT), 6000);
}

TEST_F(TaskbarNotifierTest, PopupWhileDisappearingJumpsBackToFullSize)
{
    ShowFully("first");
    const QRect rcFull = m_notifier.Placement();
    m_notifier.OnTimer(CTaskbarNotifier::TIMER_WAIT);
    for (int i = 0; i < 5; ++i)
        m_notifier.OnTimer(CTaskbarNotifier::TIMER_DISAPPEAR);
    ASSERT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_DISAPPEARING);
    ASSERT_NE(m_notifier.Placement(), rcFull);

    m_notifier.Popup("second", 600, 3000, 200);
    EXPECT_EQ(m_notifier.Note(), "second");
    EXPECT_EQ(m_notifier.Placement(), rcFull);
    EXPECT_EQ(m_notifier.geometry(), rcFull);
    EXPECT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_WAITING);
    EXPECT_FALSE(m_notifier.Timers().IsTimerSet(CTaskbarNotifier::TIMER_DISAPPEAR));
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_WAIT), 3000);

    // Dismiss stops whatever runs.
    m_notifier.Dismiss();
    for (unsigned nId : {1u, 2u, 3u})
        EXPECT_FALSE(m_notifier.Timers().IsTimerSet(nId)) << nId;
    EXPECT_FALSE(m_notifier.isVisible());
}

TEST_F(TaskbarNotifierTest, PopupWithNullTextShowsEmptyText)
{
    ShowFully("first");
    m_notifier.Popup(static_cast<const char*>(nullptr), 200, 6000, 200);
    EXPECT_EQ(m_notifier.Note(), "");
}

TEST_F(TaskbarNotifierTest, PopupWithoutSkinDoesNotAnimate)
{
    CTestNotifier bare;
    bare.SetPanelLocator([] { return CTaskbarNotifier::CPanelPlace{SCREEN, QRect(0, 1040, 1920, 40)}; });
    ASSERT_TRUE(bare.CreateHidden(nullptr));
    bare.Popup("text", 600, 6000, 200);
    EXPECT_EQ(bare.Note(), "text");
    for (unsigned nId : {1u, 2u, 3u})
        EXPECT_FALSE(bare.Timers().IsTimerSet(nId)) << nId;
    EXPECT_FALSE(bare.isVisible());
}

// --- mouse -----------------------------------------------------------------------------

TEST_F(TaskbarNotifierTest, ClickPostsTheMessageAndDoesNotHide)
{
    ShowFully();
    const QRect rcFull = m_notifier.Placement();
    QTest::mouseClick(&m_notifier, Qt::LeftButton, {}, QPoint(50, 40));
    ASSERT_TRUE(WaitFor([this] { return !m_owner.m_messages.empty(); }));
    ASSERT_EQ(m_owner.m_messages.size(), 1u);
    EXPECT_EQ(m_owner.m_messages[0].nMessage, 0x047Bu);
    EXPECT_EQ(m_owner.m_messages[0].wParam, 0u);
    EXPECT_EQ(m_owner.m_messages[0].lParam, 0);
    EXPECT_TRUE(m_notifier.isVisible());
    EXPECT_EQ(m_notifier.Placement(), rcFull);
    EXPECT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_WAITING);
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_WAIT), 6000);

    // The right button tells nobody.
    QTest::mouseClick(&m_notifier, Qt::RightButton, {}, QPoint(50, 40));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_owner.m_messages.size(), 1u);
}

TEST_F(TaskbarNotifierTest, ClickAfterTheOwnerIsGoneIsHarmless)
{
    auto pOwner = std::make_unique<COwner>();
    CTestNotifier notifier;
    notifier.SetBitmapLoader([this](std::uint16_t) { return m_skin; });
    notifier.SetPanelLocator([] { return CTaskbarNotifier::CPanelPlace{SCREEN, QRect(0, 1040, 1920, 40)}; });
    notifier.CreateHidden(pOwner.get());
    notifier.LoadSkin(SKIN_ID);
    notifier.Popup("x", 10, 6000, 10);
    notifier.OnTimer(CTaskbarNotifier::TIMER_APPEAR);
    pOwner.reset();
    QTest::mouseClick(&notifier, Qt::LeftButton, {}, QPoint(10, 10));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(notifier.isVisible());
}

// Pixels of the hover colour (0, 0, 200) or close to it.
static int BluePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb c = image.pixel(x, y);
            n += (qBlue(c) > 150 && qRed(c) < 60 && qGreen(c) < 60) ? 1 : 0;
        }
    return n;
}

TEST_F(TaskbarNotifierTest, HoverSwitchesToTheHotColourAndFontUntilTheMouseLeaves)
{
    m_skin = QImage(SKIN_WIDTH, SKIN_HEIGHT, QImage::Format_RGB32);
    m_skin.fill(Qt::white);
    m_notifier.LoadSkin(SKIN_ID);
    m_notifier.SetFonts("Arial", 85, CTaskbarNotifier::FONT_BOLD,
                        CTaskbarNotifier::FONT_BOLD | CTaskbarNotifier::FONT_UNDERLINE);
    m_notifier.SetColors(QColor(0, 0, 0), QColor(0, 0, 200));
    m_notifier.SetTextArea(10, 10, SKIN_WIDTH - 5, SKIN_HEIGHT - 5);
    EXPECT_TRUE(m_notifier.PlainFont().bold());
    EXPECT_FALSE(m_notifier.PlainFont().underline());
    EXPECT_TRUE(m_notifier.HotFont().bold());
    EXPECT_TRUE(m_notifier.HotFont().underline());
    EXPECT_DOUBLE_EQ(m_notifier.PlainFont().pointSizeF(), 8.5);
    EXPECT_EQ(m_notifier.cursor().shape(), Qt::PointingHandCursor);

    ShowFully("You got a new message from Ann\nHello");
    EXPECT_EQ(BluePixels(m_notifier.grab().toImage()), 0);

    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QApplication::sendEvent(&m_notifier, &enter);
    EXPECT_TRUE(m_notifier.IsHot());
    EXPECT_GT(BluePixels(m_notifier.grab().toImage()), 20);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&m_notifier, &leave);
    EXPECT_FALSE(m_notifier.IsHot());
    EXPECT_EQ(BluePixels(m_notifier.grab().toImage()), 0);
}

// --- skin and painting -------------------------------------------------------------------

TEST_F(TaskbarNotifierTest, LoadSkinWithoutTransparentColourStaysRectangular)
{
    m_notifier.SetTextArea(10, 10, 215, 88);
    ASSERT_TRUE(m_notifier.LoadSkin(SKIN_ID, -1, -1, -1));
    EXPECT_EQ(m_notifier.SkinWidth(), SKIN_WIDTH);
    EXPECT_EQ(m_notifier.SkinHeight(), SKIN_HEIGHT);
    EXPECT_EQ(m_notifier.TextArea(), QRect(0, 0, SKIN_WIDTH, SKIN_HEIGHT));
    EXPECT_TRUE(m_notifier.mask().isEmpty());

    // One component of -1 is enough.
    ASSERT_TRUE(m_notifier.LoadSkin(SKIN_ID, 0, -1, 0));
    EXPECT_TRUE(m_notifier.mask().isEmpty());
}

TEST_F(TaskbarNotifierTest, LoadSkinOfAMissingBitmapChangesNothing)
{
    m_notifier.SetTextArea(10, 10, 215, 88);
    EXPECT_FALSE(m_notifier.LoadSkin(999, -1, -1, -1));
    EXPECT_EQ(m_notifier.SkinWidth(), SKIN_WIDTH);
    EXPECT_EQ(m_notifier.SkinHeight(), SKIN_HEIGHT);
    EXPECT_EQ(m_notifier.TextArea(), QRect(10, 10, 205, 78));
    EXPECT_FALSE(m_notifier.Skin().isNull());
}

TEST_F(TaskbarNotifierTest, LoadSkinWithTransparentColourShapesTheWindow)
{
    m_skin = QImage(8, 4, QImage::Format_RGB32);
    m_skin.fill(qRgb(10, 20, 30));
    m_skin.setPixel(0, 0, qRgb(255, 0, 255));
    m_skin.setPixel(7, 3, qRgb(255, 0, 255));
    // Only the low byte of each component counts.
    ASSERT_TRUE(m_notifier.LoadSkin(SKIN_ID, 255, 0x100, 0x1FF));
    const QRegion expected = QRegion(0, 0, 8, 4) - QRegion(0, 0, 1, 1) - QRegion(7, 3, 1, 1);
    EXPECT_EQ(m_notifier.mask(), expected);
}

TEST(ShapeFromBitmapTest, GivesExactlyTheOpaqueRuns)
{
    // '.' is the transparent colour.
    const char* rows[] = {
        "..##.#",
        "######",
        "#.....",
        "......",
        ".#.#.#",
    };
    const QRgb crKey = qRgb(255, 0, 255);
    QImage bmp(6, 5, QImage::Format_RGB888);
    QRegion expected;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
        {
            const bool bOpaque = rows[y][x] == '#';
            bmp.setPixel(x, y, bOpaque ? qRgb(x * 40, y * 40, 7) : crKey);
            if (bOpaque)
                expected += QRect(x, y, 1, 1);
        }
    const QRegion shape = CTaskbarNotifier::ShapeFromBitmap(bmp, crKey);
    EXPECT_EQ(shape, expected);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(shape.contains(QPoint(x, y)), rows[y][x] == '#') << x << "," << y;

    EXPECT_TRUE(CTaskbarNotifier::ShapeFromBitmap(QImage(), crKey).isEmpty());
    QImage clear(4, 4, QImage::Format_RGB32);
    clear.fill(crKey);
    EXPECT_TRUE(CTaskbarNotifier::ShapeFromBitmap(clear, crKey).isEmpty());
}

TEST_F(TaskbarNotifierTest, DuringTheSlideTheTopLeftPartOfTheSkinShows)
{
    m_notifier.SetTextArea(10, 10, SKIN_WIDTH - 5, SKIN_HEIGHT - 5);
    m_notifier.Popup("", 200, 6000, 200);
    for (int i = 0; i < 5; ++i)
        m_notifier.OnTimer(CTaskbarNotifier::TIMER_APPEAR);
    ASSERT_EQ(m_notifier.Placement().height(), 20);
    const QImage shown = m_notifier.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(SKIN_WIDTH, 20));
    EXPECT_EQ(shown, m_skin.copy(0, 0, SKIN_WIDTH, 20));
}

// --- text layout ----------------------------------------------------------------------------

TEST(NoteLinesTest, LineFeedsBreakLinesAndLongTextWrapsAndEndsInAnEllipsis)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.5);
    font.setBold(true);
    const int nLine = QFontMetrics(font).lineSpacing();

    const QStringList two = CTaskbarNotifier::NoteLines("You got a new message from Ann\nHello", font, 205, 78);
    EXPECT_EQ(two, QStringList({"You got a new message from Ann", "Hello"}));

    const QStringList empty = CTaskbarNotifier::NoteLines("", font, 205, 78);
    EXPECT_LE(empty.size(), 1);

    const std::string strLong =
        "You got a new message from a sender whose name goes on and on and on and on and "
        "on and on, far longer than anything that fits into the window";
    const QStringList cut = CTaskbarNotifier::NoteLines(strLong, font, 205, 3 * nLine);
    ASSERT_EQ(cut.size(), 3);
    EXPECT_TRUE(cut.back().endsWith(QChar(0x2026))) << cut.back().toStdString();
    for (const QString& str : cut)
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(str), 205) << str.toStdString();

    // A huge text costs no more than what fits.
    std::string strHuge;
    for (int i = 0; i < 100000; ++i)
        strHuge += "word ";
    const QStringList huge = CTaskbarNotifier::NoteLines(strHuge, font, 205, 5 * nLine);
    ASSERT_EQ(huge.size(), 5);
    EXPECT_TRUE(huge.back().endsWith(QChar(0x2026)));

    // A word longer than the line is broken rather than cut off.
    const QStringList broken = CTaskbarNotifier::NoteLines(std::string(80, 'W'), font, 100, 10 * nLine);
    EXPECT_GT(broken.size(), 1);
    EXPECT_EQ(broken.join(QString()), QString(80, QLatin1Char('W')));
}

TEST(NoteLinesTest, ListLinesStayOneLineEachAndStopWhereTheAreaEnds)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.5);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int nLine = metrics.lineSpacing();
    const std::vector<std::string> vecLines = {
        "Zo\xC3\xAB \xE2\x80\x94 Hi",
        "Ren\xC3\xA9" "e Lef\xC3\xA8vre \xE2\x80\x94 A subject far too long to be shown on one line of the window",
        "Third\nwith a line feed",
        "and 4 more",
    };

    // Heading, then one line for each entry; a long one ends in an ellipsis
    // within the width, a line feed does not break the line.
    const QStringList all = CTaskbarNotifier::ListNoteLines("You got 7 new messages.", vecLines, font, 205, 6 * nLine);
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[0], QStringLiteral("You got 7 new messages."));
    EXPECT_EQ(all[1], QString::fromUtf8("Zo\xC3\xAB \xE2\x80\x94 Hi"));
    EXPECT_TRUE(all[2].startsWith(QString::fromUtf8("Ren\xC3\xA9" "e Lef\xC3\xA8vre"))) << all[2].toStdString();
    EXPECT_TRUE(all[2].endsWith(QChar(0x2026))) << all[2].toStdString();
    EXPECT_EQ(all[3], QStringLiteral("Third with a line feed"));
    EXPECT_EQ(all[4], QStringLiteral("and 4 more"));
    for (const QString& str : all)
        EXPECT_LE(metrics.horizontalAdvance(str), 205) << str.toStdString();

    // No more lines than the area holds.
    const QStringList three = CTaskbarNotifier::ListNoteLines("You got 7 new messages.", vecLines, font, 205, 3 * nLine);
    EXPECT_EQ(three, all.mid(0, 3));
}

TEST_F(TaskbarNotifierTest, ListRoomIsWhatTheHeadingLeaves)
{
    // The program's text area (skin less its margins) holds a heading and
    // several lines; a heading of two lines leaves one line fewer.
    m_notifier.SetFonts("Arial", 85, CTaskbarNotifier::FONT_BOLD,
                        CTaskbarNotifier::FONT_BOLD | CTaskbarNotifier::FONT_UNDERLINE);
    m_notifier.SetTextArea(10, 10, m_notifier.SkinWidth() - 5, m_notifier.SkinHeight() - 5);
    const int nFit = m_notifier.TextArea().height() / QFontMetrics(m_notifier.PlainFont()).lineSpacing();
    EXPECT_EQ(m_notifier.ListRoom("You got 7 new messages."), nFit - 1);
    EXPECT_EQ(m_notifier.ListRoom("You got 7 new messages. You got 7 new messages."), nFit - 2);
    EXPECT_GE(nFit - 1, 4);

    m_notifier.PopupList("You got 2 new messages.", {"A \xE2\x80\x94 a", "B \xE2\x80\x94 b"}, 600, 6000, 200);
    EXPECT_EQ(m_notifier.Note(), "You got 2 new messages.");
    EXPECT_EQ(m_notifier.NoteList(), (std::vector<std::string>{"A \xE2\x80\x94 a", "B \xE2\x80\x94 b"}));
    // A plain text afterwards has no list under it.
    m_notifier.Popup("Session closed", 200, 3000, 200);
    EXPECT_TRUE(m_notifier.NoteList().empty());
}

TEST_F(TaskbarNotifierTest, APartFittedToALineTakesOneLineOfTheNote)
{
    m_notifier.SetFonts("Arial", 85, CTaskbarNotifier::FONT_BOLD,
                        CTaskbarNotifier::FONT_BOLD | CTaskbarNotifier::FONT_UNDERLINE);
    m_notifier.SetTextArea(10, 10, m_notifier.SkinWidth() - 5, m_notifier.SkinHeight() - 5);
    const QFont& font = m_notifier.PlainFont();
    const int nWidth = m_notifier.TextArea().width();
    const int nHeight = m_notifier.TextArea().height();
    const QStringList heading = CTaskbarNotifier::NoteLines("You got a new message from", font, nWidth, nHeight);

    struct CCase
    {
        const char* pszName;
        std::string strSender;
        bool bCut;
    };
    const CCase cases[] = {
        {"Short", "Ann", false},
        {"LongName", "Bartholomew Featherstonehaugh-Cholmondeley of the Department of Very Long Names", true},
        {"LongAddress", "bartholomew.featherstonehaugh.cholmondeley@department-of-long-names.example.org", true},
        {"LineFeed", "Ann\nSmith", false},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string strFitted = m_notifier.FitToLine(c.strSender);
        const QString strShown = QString::fromStdString(strFitted);
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(strShown), nWidth);
        EXPECT_EQ(strShown.endsWith(QChar(0x2026)), c.bCut) << strFitted;
        EXPECT_FALSE(strShown.contains(u'\n'));
        // In the note the sender takes at most the one line after the
        // heading's words, and the subject keeps its line.
        const QStringList lines =
            CTaskbarNotifier::NoteLines("You got a new message from " + strFitted + "\nLunch", font, nWidth, nHeight);
        EXPECT_LE(lines.size(), heading.size() + 2) << lines.join(u'|').toStdString();
        EXPECT_EQ(lines.constLast(), "Lunch");
    }
}

// --- trace ------------------------------------------------------------------------------------

TEST_F(TaskbarNotifierTest, EachPopupIsTraced)
{
    CTraceRecorder trace;
    m_notifier.Popup("You got a new message from Ann\nHello", 600, 6000, 200);
    const std::string strTrace = trace.Contents();
    EXPECT_NE(strTrace.find("notify 600 6000 200 You got a new message from Ann\\nHello\n"),
              std::string::npos)
        << strTrace;
}

// --- without a slide (a Wayland session) ------------------------------------

TEST_F(TaskbarNotifierTest, WithoutASlideItIsAWholeTopLevelWindowForItsStay)
{
    m_notifier.SetSlide(false);
    // A window of its own for the compositor to place, not a bypassing popup.
    EXPECT_FALSE(m_notifier.windowFlags().testFlag(Qt::BypassWindowManagerHint));
    EXPECT_FALSE(m_notifier.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(m_notifier.windowFlags().testFlag(Qt::FramelessWindowHint));

    m_notifier.Popup("first", 600, 6000, 200);
    // Whole at once: no appearing phase, the skin's size, waiting its stay.
    EXPECT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_WAITING);
    EXPECT_TRUE(m_notifier.isVisible());
    EXPECT_EQ(m_notifier.size(), QSize(m_notifier.SkinWidth(), m_notifier.SkinHeight()));
    EXPECT_FALSE(m_notifier.Timers().IsTimerSet(CTaskbarNotifier::TIMER_APPEAR));
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_WAIT), 6000);

    // A newer text while shown: in place, its own stay.
    m_notifier.Popup("second", 200, 3000, 200);
    EXPECT_EQ(m_notifier.Note(), "second");
    EXPECT_EQ(m_notifier.Timers().Period(CTaskbarNotifier::TIMER_WAIT), 3000);

    // The stay is over: gone at once, no disappearing slide.
    m_notifier.OnTimer(CTaskbarNotifier::TIMER_WAIT);
    EXPECT_EQ(m_notifier.Phase(), CTaskbarNotifier::PHASE_HIDDEN);
    EXPECT_FALSE(m_notifier.isVisible());
    EXPECT_FALSE(m_notifier.Timers().IsTimerSet(CTaskbarNotifier::TIMER_DISAPPEAR));

    // Back to sliding: the bypassing popup again.
    m_notifier.SetSlide(true);
    EXPECT_TRUE(m_notifier.windowFlags().testFlag(Qt::BypassWindowManagerHint));
    m_notifier.Popup("third", 200, 6000, 200);
    EXPECT_TRUE(m_notifier.Timers().IsTimerSet(CTaskbarNotifier::TIMER_APPEAR));
}
