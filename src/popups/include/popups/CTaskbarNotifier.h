// The sliding notification window: a borderless, topmost skin that slides out of
// the desktop panel, shows a short text for a while and slides back in.
#pragma once

#include "platform/CWindowTimers.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CTaskbarNotifier : public QWidget
{
    Q_OBJECT

public:
    // Animation phases; each but the hidden one runs the timer of the same number.
    static constexpr int PHASE_HIDDEN = 0;
    static constexpr int PHASE_APPEARING = 1;
    static constexpr int PHASE_WAITING = 2;
    static constexpr int PHASE_DISAPPEARING = 3;
    static constexpr unsigned TIMER_APPEAR = 1;
    static constexpr unsigned TIMER_WAIT = 2;
    static constexpr unsigned TIMER_DISAPPEAR = 3;

    // The screen edge the panel lies along; the window slides out of it.
    static constexpr int EDGE_LEFT = 0;
    static constexpr int EDGE_TOP = 1;
    static constexpr int EDGE_RIGHT = 2;
    static constexpr int EDGE_BOTTOM = 3;

    // Bits of the style masks of SetFonts.
    static constexpr int FONT_BOLD = 1;
    static constexpr int FONT_ITALIC = 2;
    static constexpr int FONT_UNDERLINE = 4;

    // Coordinates closer than this to a screen edge count as lying on it.
    static constexpr int EDGE_TOLERANCE = 20;

    // A screen and the rectangle of its panel, in screen pixels.
    struct CPanelPlace
    {
        QRect rcScreen;
        QRect rcPanel;
    };

    // The period and the pixels per tick of one slide.
    struct CSlideTiming
    {
        std::uint32_t nTick = 0;
        int nStep = 0;
    };

    CTaskbarNotifier();
    ~CTaskbarNotifier() override;

    // Creates the window, hidden; WM_NOTIFIER_CLICKED goes to pOwner.
    bool CreateHidden(QWidget* pOwner);

    // Loads bitmap nId as the skin. A colour with no component -1 is transparent:
    // the window takes the shape of the other pixels. False when there is no such
    // bitmap; the skin, its size and the text area then stay as they were.
    bool LoadSkin(std::uint16_t nId, std::int16_t nRed = -1, std::int16_t nGreen = -1,
                  std::int16_t nBlue = -1);

    // Plain and hover fonts: the face at nTenthsOfPoint, each with the styles of
    // its mask (FONT_BOLD, FONT_ITALIC, FONT_UNDERLINE). Does not redraw.
    void SetFonts(const char* pszFace, int nTenthsOfPoint, int nPlainStyle, int nHotStyle);
    // Plain font = the desktop's default font; hover font = the same, underlined.
    void UseGuiFont();
    // Text colours while the mouse is away and while it hovers; redraws at once.
    void SetColors(const QColor& crPlain, const QColor& crHot);
    // Where the text goes, in client pixels (right and bottom exclusive).
    void SetTextArea(int nLeft, int nTop, int nRight, int nBottom);

    // Shows pszText (null: empty): slides out in nAppearMs, waits nStayMs, slides
    // back in nVanishMs. While shown, the window updates in place instead.
    void Popup(const char* pszText, std::uint32_t nAppearMs, std::uint32_t nStayMs,
               std::uint32_t nVanishMs);
    void Popup(const std::string& strText, std::uint32_t nAppearMs, std::uint32_t nStayMs,
               std::uint32_t nVanishMs);
    // The same with a list: strHeading laid out as a text, and under it one line
    // for each of vecLines, cut with an ellipsis to the text area's width; as
    // many as the text area holds.
    void PopupList(const std::string& strHeading, const std::vector<std::string>& vecLines,
                   std::uint32_t nAppearMs, std::uint32_t nStayMs, std::uint32_t nVanishMs);
    // How many list lines fit in the text area under strHeading.
    int ListRoom(const std::string& strHeading) const;
    // strText as one line of the text area: line breaks as spaces, cut with
    // an ellipsis to the area's width in the plain font. A part of a note
    // cut so (a sender's name) takes at most one line of its own.
    std::string FitToLine(const std::string& strText) const;
    // Stops the animation and hides the window.
    void Dismiss();

    // False: no slide and no position of its own (a Wayland session, where
    // a window cannot place itself): each Popup shows the window whole as a
    // frameless top-level window wherever the compositor puts it, for the
    // stay time, then hides it. True (the default): it slides out of the panel.
    void SetSlide(bool bSlide);
    bool Slides() const { return m_bSlide; }

    // The region of the pixels of bmp that differ from crTransparent, as one
    // rectangle per run of such pixels in each row; empty for a null bitmap.
    static QRegion ShapeFromBitmap(const QImage& bmp, QRgb crTransparent);

    // The timing of a slide of nDimension pixels in nTimeMs: as many ticks of at
    // least nTickFloor ms as fit, but never more than pixels to move.
    static CSlideTiming SlideTiming(std::uint32_t nTimeMs, std::uint32_t nTickFloor,
                                    int nDimension);

    // The panel of a screen: the strip where its geometry and its available
    // geometry differ; with none, an empty strip along the bottom.
    static CPanelPlace PanelOf(const QRect& rcGeometry, const QRect& rcAvailable);
    // PanelOf the primary screen.
    static CPanelPlace PrimaryScreenPanel();
    // The edge a panel lies along (EDGE_LEFT .. EDGE_BOTTOM).
    static int EdgeOf(const CPanelPlace& place);

    // The lines of strText as drawn into an area of nWidth x nHeight pixels with
    // font: word-wrapped at the width, and when the area cannot hold them all the
    // last line that fits ends in an ellipsis.
    static QStringList NoteLines(const std::string& strText, const QFont& font, int nWidth,
                                 int nHeight);

    // strText on one line: its line breaks as spaces, cut with an ellipsis at
    // nWidth pixels of font.
    static QString OneLine(const std::string& strText, const QFont& font, int nWidth);

    // The lines of a list note: strHeading as NoteLines lays it out, then each
    // of vecLines on one line of its own (OneLine); no more lines than
    // nHeight holds.
    static QStringList ListNoteLines(const std::string& strHeading, const std::vector<std::string>& vecLines,
                                     const QFont& font, int nWidth, int nHeight);

    // Where the panel and the skin pictures come from (tests, demos); the primary
    // screen and the program's resources by default.
    void SetPanelLocator(std::function<CPanelPlace()> fnLocate);
    void SetBitmapLoader(std::function<QImage(std::uint16_t)> fnLoad);

    int Phase() const { return m_nPhase; }
    int Edge() const { return m_nEdge; }
    int SkinWidth() const { return m_cxSkin; }
    int SkinHeight() const { return m_cySkin; }
    const QImage& Skin() const { return m_bmpSkin; }
    QRect TextArea() const { return m_rcTextArea; }
    const std::string& Note() const { return m_strNote; }
    // The list shown under the note (empty for a plain text).
    const std::vector<std::string>& NoteList() const { return m_vecList; }
    bool IsHot() const { return m_bHot; }
    std::uint32_t TickFloor() const { return m_nTickFloor; }
    std::uint32_t StayMs() const { return m_nStayMs; }
    CSlideTiming AppearTiming() const { return {m_nAppearTick, m_nAppearStep}; }
    CSlideTiming VanishTiming() const { return {m_nVanishTick, m_nVanishStep}; }
    // The window's place as the animation holds it (zero size while hidden).
    QRect Placement() const { return QRect(m_nLeft, m_nTop, m_nWidth, m_nHeight); }
    static constexpr Qt::WindowFlags SLIDING_FLAGS = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                     Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
    static constexpr Qt::WindowFlags IN_PLACE_FLAGS =
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    const QFont& PlainFont() const { return m_fontPlain; }
    const QFont& HotFont() const { return m_fontHot; }
    const CWindowTimers& Timers() const { return m_timers; }

protected:
    void OnTimer(unsigned nId);
    void OnMouseHover();
    void OnMouseLeave();
    void OnLButtonUp(const QPoint& point);
    void OnPaint();

    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    // Shows m_strNote (and m_vecList) with these times.
    void Show(std::uint32_t nAppearMs, std::uint32_t nStayMs, std::uint32_t nVanishMs);
    void OnAppearTick();
    void OnVanishTick();
    void SetPlacement(int nLeft, int nTop, int nWidth, int nHeight);
    // Applies m_nLeft .. m_nHeight to the window, on top, without activating it;
    // a window of no size is not mapped at all.
    void PlaceWindow();
    // Popup without a slide (SetSlide(false)).
    void ShowInPlace();
    void RedrawNow();
    int SlidingDimension() const;

    QPointer<QWidget> m_pOwner;
    QFont m_fontPlain;
    QFont m_fontHot;
    QColor m_crPlain{133, 146, 181};
    QColor m_crHot{10, 36, 106};
    QCursor m_hHand{Qt::PointingHandCursor};
    QImage m_bmpSkin;
    QRegion m_hShape;
    int m_cxSkin = 0;
    int m_cySkin = 0;
    std::string m_strNote;
    std::vector<std::string> m_vecList;
    QRect m_rcTextArea;
    bool m_bHot = false;
    int m_nPhase = PHASE_HIDDEN;
    int m_nEdge = EDGE_BOTTOM;
    std::uint32_t m_nTickFloor = 10;
    std::uint32_t m_nStayMs = 0;
    std::uint32_t m_nAppearTick = 0;
    std::uint32_t m_nVanishTick = 0;
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nAppearStep = 0;
    int m_nVanishStep = 0;
    QRect m_rcTaskbar;  // the panel found by the last Popup
    bool m_bSlide = true;
    CWindowTimers m_timers;
    std::function<CPanelPlace()> m_fnLocatePanel;
    std::function<QImage(std::uint16_t)> m_fnLoadBitmap;
};
