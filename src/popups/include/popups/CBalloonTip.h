// A speech balloon whose tail points at a control, with a short red text on
// pale yellow; it owns itself, one at a time, and closes after its lifetime or
// at a click of either mouse button.
#pragma once

#include "platform/CWindowTimers.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <string>

class CBalloonTip : public QWidget
{
    Q_OBJECT

public:
    static constexpr unsigned TIMER_BALLOON_LIFE = 100;
    static constexpr int BALLOON_WIDTH = 350;
    static constexpr int BALLOON_HEIGHT = 120;

    // A balloon pointing at the centre of pTarget, or null when one is already
    // showing (or there is no target). The balloon deletes itself when it closes.
    static CBalloonTip* PointAt(QWidget* pTarget, const std::string& strText, int nSeconds,
                                bool bTailDown);
    // A balloon of nWidth x nHeight whose tail's tip lies on the screen point
    // (x, y), or null when one is already showing. nTargetId names the control
    // pointed at in the trace.
    static CBalloonTip* Launch(int x, int y, int nWidth, int nHeight, const std::string& strText,
                               const QFont& font, int nSeconds, bool bTailDown,
                               int nTargetId = 0);
    // True from the making of a balloon until its window is destroyed.
    static bool IsShowing() { return s_bShowing; }
    // The font the program's balloons use: bold Arial, 16 pixels from the top of
    // its tallest glyphs to the bottom of its lowest.
    static QFont BalloonFont();

    // The outer rectangle the balloon was made on, in screen pixels.
    QRect Place() const { return m_rcPlace; }
    // Where the text goes and the tip of the tail, in client pixels.
    QRect Label() const { return m_rcLabel; }
    QPoint TailTip() const { return m_ptTip; }
    QRegion Shape() const { return m_rgnBody.united(m_rgnTail); }
    bool IsTailDown() const { return m_bTailDown; }
    const std::string& Text() const { return m_strLabel; }
    // Whether the text fits the label on one line (else it is word-wrapped).
    bool IsOneLine() const;

protected:
    void CreateAt(const QRect& rcPlace);
    void ShowFor(int nSeconds);
    void OnTimer(unsigned nId);
    void OnButtonDown();
    void OnPaint();

    void mousePressEvent(QMouseEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    CBalloonTip(std::string strLabel, const QFont& font, bool bTailDown);
    ~CBalloonTip() override;
    void Close();

    static bool s_bShowing;

    bool m_bTailDown;
    QRect m_rcLabel;
    QRect m_rcPlace;
    std::string m_strLabel;
    QFont m_font;
    QRegion m_rgnTail;
    QRegion m_rgnBody;
    QPoint m_ptTip;
    CWindowTimers m_timers;
};
