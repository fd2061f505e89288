#include "popups/CBalloonTip.h"
#include "uitext/UiText.h"

#include "core/CTrace.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cstdint>
#include <utility>

bool CBalloonTip::s_bShowing = false;

namespace
{
// Fractions of the balloon's size, truncated towards zero as pixel positions.
int Part(double f, int n) { return static_cast<int>(f * n); }

// A rectangle from its edges, right and bottom exclusive.
QRect Edges(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

const QColor BODY_COLOUR(249, 254, 188);
const QColor FRAME_COLOUR(0, 0, 0);
const QColor TEXT_COLOUR(255, 0, 0);
constexpr int FRAME_WIDTH = 2;   // of the vertical strokes
constexpr int FRAME_HEIGHT = 1;  // of the horizontal strokes

// The border of rgn: its pixels that lie closer than the frame's width
// (horizontally) or height (vertically) to its outside.
QRegion FrameOf(const QRegion& rgn)
{
    QRegion inner = rgn;
    for (int dx = 1; dx <= FRAME_WIDTH; ++dx)
        inner &= rgn.translated(dx, 0) & rgn.translated(-dx, 0);
    for (int dy = 1; dy <= FRAME_HEIGHT; ++dy)
        inner &= rgn.translated(0, dy) & rgn.translated(0, -dy);
    return rgn - inner;
}

int TargetId(const QWidget* pTarget)
{
    bool bOk = false;
    const int nId = pTarget->objectName().toInt(&bOk);
    return bOk ? nId : 0;
}
}  // namespace

CBalloonTip* CBalloonTip::PointAt(QWidget* pTarget, const std::string& strText, int nSeconds,
                                  bool bTailDown)
{
    if (pTarget == nullptr)
        return nullptr;
    const QRect rcTarget(pTarget->mapToGlobal(QPoint(0, 0)), pTarget->size());
    const int x = (rcTarget.x() + rcTarget.x() + rcTarget.width()) / 2;
    const int y = (rcTarget.y() + rcTarget.y() + rcTarget.height()) / 2;
    return Launch(x, y, BALLOON_WIDTH, BALLOON_HEIGHT, strText, BalloonFont(), nSeconds,
                  bTailDown, TargetId(pTarget));
}

CBalloonTip* CBalloonTip::Launch(int x, int y, int nWidth, int nHeight, const std::string& strText,
                                 const QFont& font, int nSeconds, bool bTailDown, int nTargetId)
{
    if (s_bShowing)
        return nullptr;
    auto* pTip = new CBalloonTip(strText, font, bTailDown);
    s_bShowing = true;

    // The tail's tip lies at 65 % (tail down) or 35 % (tail up) of the width,
    // on the bottom or the top edge: that point goes onto (x, y).
    QRect rcPlace;
    if (bTailDown)
        rcPlace = QRect(x - Part(0.65, nWidth), y - nHeight, nWidth, nHeight);
    else
        rcPlace = QRect(x - Part(0.35, nWidth), y, nWidth, nHeight);
    pTip->CreateAt(rcPlace);
    pTip->ShowFor(nSeconds);
    CTrace::Write("balloon", std::to_string(nTargetId) + " " + strText);
    return pTip;
}

QFont CBalloonTip::BalloonFont()
{
    constexpr int CELL_HEIGHT = 16;
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Bold);
    font.setPixelSize(CELL_HEIGHT);
    const int nHeight = QFontMetrics(font).height();
    if (nHeight > CELL_HEIGHT)
        font.setPixelSize(std::max(1, CELL_HEIGHT * CELL_HEIGHT / nHeight));
    return font;
}

CBalloonTip::CBalloonTip(std::string strLabel, const QFont& font, bool bTailDown)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
      m_bTailDown(bTailDown),
      m_strLabel(std::move(strLabel)),
      m_font(font),
      m_timers([this](unsigned nId) { OnTimer(nId); })
{
    // Outside the window manager: no task-list entry, no focus, exact place.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);  // closing a balloon never ends the program
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
}

CBalloonTip::~CBalloonTip()
{
    s_bShowing = false;
}

void CBalloonTip::CreateAt(const QRect& rcPlace)
{
    m_rcPlace = rcPlace;
    const int w = rcPlace.width();
    const int h = rcPlace.height();
    const int l = 0, t = 0, r = w, b = h;
    const int nCornerWidth = Part(0.18, std::abs(l - r));
    const int nCornerHeight = Part(0.25, h);

    QRect rcBody;
    QPolygon tail;
    if (m_bTailDown)
    {
        m_rcLabel = Edges(Part(0.1, w), Part(0.1, h), Part(0.9, w), Part(0.7, h));
        rcBody = Edges(l, t, r, b - Part(0.25, h));
        m_ptTip = QPoint(l + Part(0.65, w), b);
        tail << QPoint(l + Part(0.93, w), b - Part(0.4, h)) << m_ptTip
             << QPoint(l + Part(0.7, w), b - Part(0.4, h));
    }
    else
    {
        m_rcLabel = Edges(Part(0.1, w), Part(0.3, h), Part(0.9, w), Part(0.9, h));
        rcBody = Edges(l, b - Part(0.75, h), r, b);
        m_ptTip = QPoint(l + Part(0.35, w), t);
        tail << QPoint(l + Part(0.07, w), Part(0.4, h)) << m_ptTip
             << QPoint(l + Part(0.3, w), Part(0.4, h));
    }
    QPainterPath body;
    body.addRoundedRect(rcBody, nCornerWidth / 2.0, nCornerHeight / 2.0);
    m_rgnBody = QRegion(body.toFillPolygon().toPolygon(), Qt::WindingFill);
    m_rgnTail = QRegion(tail, Qt::OddEvenFill);

    setGeometry(m_rcPlace);
    setMask(Shape());
}

void CBalloonTip::ShowFor(int nSeconds)
{
    const std::int64_t nMs = std::clamp<std::int64_t>(std::int64_t{nSeconds} * 1000, 0,
                                                      CWindowTimers::TIMER_MAXIMUM_MS);
    m_timers.SetTimer(TIMER_BALLOON_LIFE, static_cast<std::uint32_t>(nMs));
    setGeometry(m_rcPlace);
    show();
    raise();
}

bool CBalloonTip::IsOneLine() const
{
    const QString str = ToUiText(m_strLabel);
    return QFontMetrics(m_font).horizontalAdvance(str) < m_rcLabel.width();
}

void CBalloonTip::OnTimer(unsigned)
{
    Close();
}

void CBalloonTip::OnButtonDown()
{
    Close();
}

void CBalloonTip::Close()
{
    m_timers.KillTimer(TIMER_BALLOON_LIFE);
    close();  // deletes the balloon from the event loop
}

void CBalloonTip::OnPaint()
{
    QPainter painter(this);
    const QRegion shape = Shape();
    painter.setClipRegion(shape);
    painter.fillRect(rect(), BODY_COLOUR);
    painter.setClipRegion(FrameOf(shape));
    painter.fillRect(rect(), FRAME_COLOUR);
    painter.setClipping(false);

    painter.setFont(m_font);
    painter.setPen(TEXT_COLOUR);
    QString str = ToUiText(m_strLabel);
    if (IsOneLine())
    {
        str.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
        painter.drawText(m_rcLabel, Qt::AlignCenter | Qt::TextSingleLine, str);
    }
    else
    {
        painter.drawText(m_rcLabel, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, str);
    }
}

void CBalloonTip::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton || pEvent->button() == Qt::RightButton)
        OnButtonDown();
    else
        QWidget::mousePressEvent(pEvent);
}

void CBalloonTip::paintEvent(QPaintEvent*)
{
    OnPaint();
}
