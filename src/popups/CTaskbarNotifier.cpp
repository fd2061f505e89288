#include "popups/CTaskbarNotifier.h"
#include "uitext/UiText.h"

#include "core/CTrace.h"
#include "platform/CWindowMessage.h"
#include "platform/CResource.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
// Windows-style exclusive right and bottom of a rectangle.
int RightOf(const QRect& rc) { return rc.x() + rc.width(); }
int BottomOf(const QRect& rc) { return rc.y() + rc.height(); }

// Far more than any notification area holds; a longer text is cut before its
// layout so that every paint stays cheap.
constexpr int NOTE_LAYOUT_LIMIT = 4096;

bool Near(int a, int b) { return std::abs(a - b) < CTaskbarNotifier::EDGE_TOLERANCE; }

QFont StyledFont(QFont font, int nStyle)
{
    font.setWeight((nStyle & CTaskbarNotifier::FONT_BOLD) ? QFont::Bold : QFont::Normal);
    font.setItalic((nStyle & CTaskbarNotifier::FONT_ITALIC) != 0);
    font.setUnderline((nStyle & CTaskbarNotifier::FONT_UNDERLINE) != 0);
    return font;
}
}  // namespace

CTaskbarNotifier::CTaskbarNotifier()
    : QWidget(nullptr, SLIDING_FLAGS),
      m_timers([this](unsigned nId) { OnTimer(nId); })
{
    // Bypassing the window manager keeps the window out of the task list, places
    // it exactly where the slide puts it and never gives it the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setCursor(m_hHand);
    UseGuiFont();
}

CTaskbarNotifier::~CTaskbarNotifier() = default;

bool CTaskbarNotifier::CreateHidden(QWidget* pOwner)
{
    m_pOwner = pOwner;
    create();
    return windowHandle() != nullptr;
}

bool CTaskbarNotifier::LoadSkin(std::uint16_t nId, std::int16_t nRed, std::int16_t nGreen,
                                std::int16_t nBlue)
{
    const QImage bmp = m_fnLoadBitmap ? m_fnLoadBitmap(nId) : CResource::LoadBitmap(nId);
    if (bmp.isNull())
        return false;
    m_bmpSkin = bmp.convertToFormat(QImage::Format_RGB32);
    m_cxSkin = m_bmpSkin.width();
    m_cySkin = m_bmpSkin.height();
    m_rcTextArea = QRect(0, 0, m_cxSkin, m_cySkin);

    auto isNone = [](std::int16_t n) { return static_cast<std::uint16_t>(n) == 0xFFFF; };
    if (isNone(nRed) || isNone(nGreen) || isNone(nBlue))
        return true;
    m_hShape = ShapeFromBitmap(m_bmpSkin, qRgb(nRed & 0xFF, nGreen & 0xFF, nBlue & 0xFF));
    setMask(m_hShape);
    return true;
}

void CTaskbarNotifier::SetFonts(const char* pszFace, int nTenthsOfPoint, int nPlainStyle,
                                int nHotStyle)
{
    QFont base(ToUiText(pszFace));
    if (nTenthsOfPoint > 0)
        base.setPointSizeF(nTenthsOfPoint / 10.0);
    m_fontPlain = StyledFont(base, nPlainStyle & 0xFF);
    m_fontHot = StyledFont(base, nHotStyle & 0xFF);
}

void CTaskbarNotifier::UseGuiFont()
{
    m_fontPlain = QGuiApplication::font();
    m_fontHot = m_fontPlain;
    m_fontHot.setUnderline(true);
}

void CTaskbarNotifier::SetColors(const QColor& crPlain, const QColor& crHot)
{
    m_crPlain = crPlain;
    m_crHot = crHot;
    RedrawNow();
}

void CTaskbarNotifier::SetTextArea(int nLeft, int nTop, int nRight, int nBottom)
{
    m_rcTextArea = QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

void CTaskbarNotifier::Popup(const std::string& strText, std::uint32_t nAppearMs,
                             std::uint32_t nStayMs, std::uint32_t nVanishMs)
{
    Popup(strText.c_str(), nAppearMs, nStayMs, nVanishMs);
}

void CTaskbarNotifier::Popup(const char* pszText, std::uint32_t nAppearMs, std::uint32_t nStayMs,
                             std::uint32_t nVanishMs)
{
    m_strNote = pszText != nullptr ? pszText : "";
    m_vecList.clear();
    Show(nAppearMs, nStayMs, nVanishMs);
}

void CTaskbarNotifier::PopupList(const std::string& strHeading, const std::vector<std::string>& vecLines,
                                 std::uint32_t nAppearMs, std::uint32_t nStayMs, std::uint32_t nVanishMs)
{
    m_strNote = strHeading;
    m_vecList = vecLines;
    Show(nAppearMs, nStayMs, nVanishMs);
}

int CTaskbarNotifier::ListRoom(const std::string& strHeading) const
{
    const int nHeight = m_rcTextArea.height();
    const int nFit = nHeight / std::max(1, QFontMetrics(m_fontPlain).lineSpacing());
    const int nHeading =
        static_cast<int>(NoteLines(strHeading, m_fontPlain, m_rcTextArea.width(), nHeight).size());
    return std::max(0, nFit - nHeading);
}

void CTaskbarNotifier::Show(std::uint32_t nAppearMs, std::uint32_t nStayMs, std::uint32_t nVanishMs)
{
    m_nStayMs = nStayMs;
    std::string strTraced = m_strNote;
    for (const std::string& strLine : m_vecList)
        strTraced += "\n" + strLine;
    CTrace::Write("notify", std::to_string(nAppearMs) + " " + std::to_string(nStayMs) + " " +
                                std::to_string(nVanishMs) + " " + strTraced);
    // Without a skin there is nothing to slide: a slide of zero pixels would
    // never end.
    if (m_cxSkin <= 0 || m_cySkin <= 0)
        return;

    if (!m_bSlide)
    {
        ShowInPlace();
        return;
    }

    const CPanelPlace place = m_fnLocatePanel ? m_fnLocatePanel() : PrimaryScreenPanel();
    m_rcTaskbar = place.rcPanel;
    m_nEdge = EdgeOf(place);
    const int nDimension = SlidingDimension();
    const CSlideTiming appear = SlideTiming(nAppearMs, m_nTickFloor, nDimension);
    const CSlideTiming vanish = SlideTiming(nVanishMs, m_nTickFloor, nDimension);
    m_nAppearTick = appear.nTick;
    m_nAppearStep = appear.nStep;
    m_nVanishTick = vanish.nTick;
    m_nVanishStep = vanish.nStep;

    const QRect& tb = m_rcTaskbar;
    switch (m_nPhase)
    {
    case PHASE_HIDDEN:
        switch (m_nEdge)
        {
        case EDGE_LEFT: SetPlacement(RightOf(tb), BottomOf(tb) - m_cySkin, 0, m_cySkin); break;
        case EDGE_RIGHT: SetPlacement(tb.x(), BottomOf(tb) - m_cySkin, 0, m_cySkin); break;
        case EDGE_TOP: SetPlacement(RightOf(tb) - m_cxSkin, BottomOf(tb), m_cxSkin, 0); break;
        default: SetPlacement(RightOf(tb) - m_cxSkin, tb.y(), m_cxSkin, 0); break;
        }
        PlaceWindow();
        m_timers.SetTimer(TIMER_APPEAR, m_nAppearTick);
        break;
    case PHASE_APPEARING:
        RedrawNow();
        break;
    case PHASE_WAITING:
        // The wait may have just ended, its first disappearing tick not yet
        // come: the new text waits its full time as well.
        m_timers.KillTimer(TIMER_DISAPPEAR);
        RedrawNow();
        m_timers.SetTimer(TIMER_WAIT, m_nStayMs);
        break;
    case PHASE_DISAPPEARING:
        m_timers.KillTimer(TIMER_DISAPPEAR);
        m_timers.SetTimer(TIMER_WAIT, m_nStayMs);
        m_nPhase = PHASE_WAITING;
        switch (m_nEdge)
        {
        case EDGE_LEFT: SetPlacement(RightOf(tb), m_nTop, m_cxSkin, m_nHeight); break;
        case EDGE_RIGHT: SetPlacement(tb.x() - m_cxSkin, m_nTop, m_cxSkin, m_nHeight); break;
        case EDGE_TOP: SetPlacement(m_nLeft, BottomOf(tb), m_nWidth, m_cySkin); break;
        default: SetPlacement(m_nLeft, tb.y() - m_cySkin, m_nWidth, m_cySkin); break;
        }
        PlaceWindow();
        RedrawNow();
        break;
    }
}

void CTaskbarNotifier::Dismiss()
{
    // Every timer, not just the current phase's: a Popup right after the wait
    // ended may have left two running.
    m_timers.KillTimer(TIMER_APPEAR);
    m_timers.KillTimer(TIMER_WAIT);
    m_timers.KillTimer(TIMER_DISAPPEAR);
    SetPlacement(0, 0, 0, 0);
    hide();
    m_nPhase = PHASE_HIDDEN;
    m_bHot = false;
}

void CTaskbarNotifier::OnTimer(unsigned nId)
{
    switch (nId)
    {
    case TIMER_APPEAR:
        OnAppearTick();
        break;
    case TIMER_WAIT:
        m_timers.KillTimer(TIMER_WAIT);
        if (!m_bSlide)
        {
            Dismiss();
            break;
        }
        m_timers.SetTimer(TIMER_DISAPPEAR, m_nVanishTick);
        break;
    case TIMER_DISAPPEAR:
        OnVanishTick();
        break;
    default:
        break;
    }
}

void CTaskbarNotifier::OnAppearTick()
{
    m_nPhase = PHASE_APPEARING;
    const QRect& tb = m_rcTaskbar;
    bool bDone = false;
    switch (m_nEdge)
    {
    // Reaching the full width exactly ends a slide from the left at once; on
    // the other edges the slide ends one tick after reaching the full size.
    case EDGE_LEFT:
        bDone = m_nWidth + m_nAppearStep >= m_cxSkin;
        m_nWidth = bDone ? m_cxSkin : m_nWidth + m_nAppearStep;
        break;
    case EDGE_TOP:
        bDone = m_nHeight + m_nAppearStep > m_cySkin;
        m_nHeight = bDone ? m_cySkin : m_nHeight + m_nAppearStep;
        break;
    case EDGE_RIGHT:
        bDone = m_nWidth + m_nAppearStep > m_cxSkin;
        m_nLeft = bDone ? tb.x() - m_cxSkin : m_nLeft - m_nAppearStep;
        m_nWidth = bDone ? m_cxSkin : m_nWidth + m_nAppearStep;
        break;
    default:
        bDone = m_nHeight + m_nAppearStep > m_cySkin;
        m_nTop = bDone ? tb.y() - m_cySkin : m_nTop - m_nAppearStep;
        m_nHeight = bDone ? m_cySkin : m_nHeight + m_nAppearStep;
        break;
    }
    if (bDone)
    {
        m_timers.KillTimer(TIMER_APPEAR);
        m_timers.SetTimer(TIMER_WAIT, m_nStayMs);
        m_nPhase = PHASE_WAITING;
    }
    PlaceWindow();
}

void CTaskbarNotifier::OnVanishTick()
{
    m_nPhase = PHASE_DISAPPEARING;
    const int nSize = (m_nEdge == EDGE_LEFT || m_nEdge == EDGE_RIGHT) ? m_nWidth : m_nHeight;
    if (nSize <= 0)
    {
        m_timers.KillTimer(TIMER_DISAPPEAR);
        Dismiss();
    }
    else
    {
        // The last step may take the size below zero: the window then shows
        // nothing, and the next tick dismisses it.
        const int n = m_nVanishStep;
        switch (m_nEdge)
        {
        case EDGE_LEFT: SetPlacement(m_nLeft, m_nTop, m_nWidth - n, m_nHeight); break;
        case EDGE_TOP: SetPlacement(m_nLeft, m_nTop, m_nWidth, m_nHeight - n); break;
        case EDGE_RIGHT: SetPlacement(m_nLeft + n, m_nTop, m_nWidth - n, m_nHeight); break;
        default: SetPlacement(m_nLeft, m_nTop + n, m_nWidth, m_nHeight - n); break;
        }
    }
    PlaceWindow();
}

void CTaskbarNotifier::SetPlacement(int nLeft, int nTop, int nWidth, int nHeight)
{
    m_nLeft = nLeft;
    m_nTop = nTop;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
}

void CTaskbarNotifier::SetSlide(bool bSlide)
{
    if (bSlide == m_bSlide)
        return;
    Dismiss();
    m_bSlide = bSlide;
    // A window of its own that the compositor places: a popup of the
    // bypassing kind would need a position that such a desktop does not give.
    setWindowFlags(bSlide ? SLIDING_FLAGS : IN_PLACE_FLAGS);
}

void CTaskbarNotifier::ShowInPlace()
{
    m_timers.KillTimer(TIMER_APPEAR);
    m_timers.KillTimer(TIMER_DISAPPEAR);
    if (m_nPhase == PHASE_HIDDEN)
    {
        m_nLeft = m_nTop = 0;
        m_nWidth = m_cxSkin;
        m_nHeight = m_cySkin;
        resize(m_cxSkin, m_cySkin);
        show();
    }
    m_nPhase = PHASE_WAITING;
    RedrawNow();
    m_timers.SetTimer(TIMER_WAIT, m_nStayMs);
}

void CTaskbarNotifier::PlaceWindow()
{
    if (m_nWidth <= 0 || m_nHeight <= 0)
    {
        hide();
        return;
    }
    setGeometry(m_nLeft, m_nTop, m_nWidth, m_nHeight);
    // Raised once, as it appears; the slide's steps only move it.
    if (!isVisible())
    {
        show();
        raise();
    }
}

void CTaskbarNotifier::RedrawNow()
{
    if (isVisible())
        repaint();
}

int CTaskbarNotifier::SlidingDimension() const
{
    return (m_nEdge == EDGE_TOP || m_nEdge == EDGE_BOTTOM) ? m_cySkin : m_cxSkin;
}

QRegion CTaskbarNotifier::ShapeFromBitmap(const QImage& bmp, QRgb crTransparent)
{
    if (bmp.isNull())
        return QRegion();
    const QImage image = bmp.convertToFormat(QImage::Format_RGB32);
    const QRgb crKey = crTransparent & 0xFFFFFF;
    std::vector<QRect> runs;
    runs.reserve(40);
    for (int y = image.height() - 1; y >= 0; --y)
    {
        const auto* pRow = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x0 = -1;
        for (int x = 0; x < image.width(); ++x)
        {
            const bool bOpaque = (pRow[x] & 0xFFFFFF) != crKey;
            if (bOpaque && x0 < 0)
                x0 = x;
            else if (!bOpaque && x0 >= 0)
            {
                runs.emplace_back(x0, y, x - x0, 1);
                x0 = -1;
            }
        }
        if (x0 >= 0)
            runs.emplace_back(x0, y, image.width() - x0, 1);
    }
    QRegion shape;
    for (const QRect& rc : runs)
        shape += rc;
    return shape;
}

CTaskbarNotifier::CSlideTiming CTaskbarNotifier::SlideTiming(std::uint32_t nTimeMs,
                                                             std::uint32_t nTickFloor,
                                                             int nDimension)
{
    if (nTimeMs <= nTickFloor || nTickFloor == 0)
        return {nTickFloor, nDimension};
    // Never more ticks than pixels, and at least one tick.
    const std::uint32_t nPixels = nDimension > 0 ? static_cast<std::uint32_t>(nDimension) : 0;
    const std::uint32_t nTicks = std::max<std::uint32_t>(1, std::min(nTimeMs / nTickFloor, nPixels));
    return {nTimeMs / nTicks, static_cast<int>(nPixels / nTicks)};
}

CTaskbarNotifier::CPanelPlace CTaskbarNotifier::PanelOf(const QRect& g, const QRect& a)
{
    // Prefer the bottom, then the top, then the sides, where several panels
    // take room.
    if (BottomOf(a) < BottomOf(g))
        return {g, QRect(g.x(), BottomOf(a), g.width(), BottomOf(g) - BottomOf(a))};
    if (a.y() > g.y())
        return {g, QRect(g.x(), g.y(), g.width(), a.y() - g.y())};
    if (RightOf(a) < RightOf(g))
        return {g, QRect(RightOf(a), g.y(), RightOf(g) - RightOf(a), g.height())};
    if (a.x() > g.x())
        return {g, QRect(g.x(), g.y(), a.x() - g.x(), g.height())};
    return {g, QRect(g.x(), BottomOf(g), g.width(), 0)};
}

CTaskbarNotifier::CPanelPlace CTaskbarNotifier::PrimaryScreenPanel()
{
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    if (pScreen == nullptr)
        return {};
    return PanelOf(pScreen->geometry(), pScreen->availableGeometry());
}

int CTaskbarNotifier::EdgeOf(const CPanelPlace& place)
{
    const QRect& s = place.rcScreen;
    const QRect& tb = place.rcPanel;
    if (Near(tb.x(), s.x()) && Near(RightOf(tb), RightOf(s)))
        return Near(tb.y(), s.y()) ? EDGE_TOP : EDGE_BOTTOM;
    return Near(tb.x(), s.x()) ? EDGE_LEFT : EDGE_RIGHT;
}

QStringList CTaskbarNotifier::NoteLines(const std::string& strText, const QFont& font,
                                        int nWidth, int nHeight)
{
    QString str = ToUiText(strText).left(NOTE_LAYOUT_LIMIT);
    str.remove(QLatin1Char('\r'));
    str.replace(QLatin1Char('\n'), QChar::LineSeparator);
    nWidth = std::max(nWidth, 1);

    QTextLayout layout(str, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetrics metrics(font);
    const int nFit = std::max(1, nHeight / std::max(1, metrics.lineSpacing()));
    // Lines up to one more than fit: that one tells that the text goes on.
    std::vector<std::pair<int, int>> spans;  // start, length of each line
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && static_cast<int>(spans.size()) <= nFit;
         line = layout.createLine())
    {
        line.setLineWidth(nWidth);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();

    QStringList lines;
    for (std::size_t i = 0; i < spans.size(); ++i)
    {
        if (static_cast<int>(i) == nFit - 1 && spans.size() > static_cast<std::size_t>(nFit))
        {
            QString strRest = str.mid(spans[i].first);
            strRest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << metrics.elidedText(strRest.simplified(), Qt::ElideRight, nWidth);
            break;
        }
        QString strLine = str.mid(spans[i].first, spans[i].second);
        strLine.remove(QChar::LineSeparator);
        lines << strLine.trimmed();
    }
    return lines;
}

QStringList CTaskbarNotifier::ListNoteLines(const std::string& strHeading, const std::vector<std::string>& vecLines,
                                            const QFont& font, int nWidth, int nHeight)
{
    const QFontMetrics metrics(font);
    const int nFit = std::max(1, nHeight / std::max(1, metrics.lineSpacing()));
    QStringList lines = NoteLines(strHeading, font, nWidth, nHeight);
    for (const std::string& strLine : vecLines)
    {
        if (lines.size() >= nFit)
            break;
        // One line each, however long: the rest gives way to an ellipsis.
        lines << OneLine(strLine, font, nWidth);
    }
    return lines;
}

QString CTaskbarNotifier::OneLine(const std::string& strText, const QFont& font, int nWidth)
{
    QString str = ToUiText(strText).left(NOTE_LAYOUT_LIMIT);
    str.replace(QLatin1Char('\r'), QLatin1Char(' '));
    str.replace(QLatin1Char('\n'), QLatin1Char(' '));
    str.replace(QChar::LineSeparator, QLatin1Char(' '));
    str.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    return QFontMetrics(font).elidedText(str.trimmed(), Qt::ElideRight, std::max(nWidth, 1));
}

std::string CTaskbarNotifier::FitToLine(const std::string& strText) const
{
    // The hover font is the plain one underlined: as wide.
    return FromUiText(OneLine(strText, m_fontPlain, m_rcTextArea.width()));
}

void CTaskbarNotifier::SetPanelLocator(std::function<CPanelPlace()> fnLocate)
{
    m_fnLocatePanel = std::move(fnLocate);
}

void CTaskbarNotifier::SetBitmapLoader(std::function<QImage(std::uint16_t)> fnLoad)
{
    m_fnLoadBitmap = std::move(fnLoad);
}

void CTaskbarNotifier::OnMouseHover()
{
    if (!m_bHot)
    {
        m_bHot = true;
        RedrawNow();
    }
}

void CTaskbarNotifier::OnMouseLeave()
{
    if (m_bHot)
    {
        m_bHot = false;
        RedrawNow();
    }
}

void CTaskbarNotifier::OnLButtonUp(const QPoint& point)
{
    // The animation goes on: a click only tells the owner.
    if (rect().contains(point) && m_pOwner)
        PostWindowMessage(m_pOwner, WM_NOTIFIER_CLICKED, 0, 0);
}

void CTaskbarNotifier::OnPaint()
{
    QPainter painter(this);
    // The part of the skin that fits the window's current size, from its
    // top-left corner; what the skin does not cover gets the window colour.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.drawImage(QPoint(0, 0), m_bmpSkin, QRect(0, 0, width(), height()));

    const QFont& font = m_bHot ? m_fontHot : m_fontPlain;
    painter.setFont(font);
    painter.setPen(m_bHot ? m_crHot : m_crPlain);
    painter.setClipRect(m_rcTextArea);
    const int nWidth = m_rcTextArea.width();
    const int nHeight = m_rcTextArea.height();
    const QStringList heading = NoteLines(m_strNote, font, nWidth, nHeight);
    const QStringList lines =
        m_vecList.empty() ? heading : ListNoteLines(m_strNote, m_vecList, font, nWidth, nHeight);
    // A list's lines stand under the heading, flush left.
    const int nHeading = static_cast<int>(heading.size());
    const int nLine = QFontMetrics(font).lineSpacing();
    int y = m_rcTextArea.y() + (m_rcTextArea.height() - nLine * static_cast<int>(lines.size())) / 2;
    for (int i = 0; i < lines.size(); ++i)
    {
        const Qt::Alignment eAlign = i < nHeading ? Qt::AlignHCenter : Qt::AlignLeft;
        painter.drawText(QRect(m_rcTextArea.x(), y, m_rcTextArea.width(), nLine),
                         eAlign | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
        y += nLine;
    }
}

void CTaskbarNotifier::mouseMoveEvent(QMouseEvent* pEvent)
{
    OnMouseHover();
    QWidget::mouseMoveEvent(pEvent);
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
        OnLButtonUp(pEvent->position().toPoint());
    QWidget::mouseReleaseEvent(pEvent);
}

void CTaskbarNotifier::enterEvent(QEnterEvent* pEvent)
{
    OnMouseHover();
    QWidget::enterEvent(pEvent);
}

void CTaskbarNotifier::leaveEvent(QEvent* pEvent)
{
    OnMouseLeave();
    QWidget::leaveEvent(pEvent);
}

void CTaskbarNotifier::paintEvent(QPaintEvent*)
{
    OnPaint();
}
