// Window messages that the program's windows post to each other, carried as Qt
// events whose type is the message number (all lie in Qt's user event range).
#pragma once

#include <QEvent>
#include <QCoreApplication>
#include <QObject>
#include <cstdint>

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_NOTIFIER_CLICKED = WM_USER + 123;  // 0x047B, notifier → owner
constexpr unsigned WM_TRAY_NOTIFY = WM_USER + 212;       // 0x04D4, tray icon → main window

// Mouse messages carried in lParam of WM_TRAY_NOTIFY.
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;

class CWindowMessage : public QEvent
{
public:
    CWindowMessage(unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(static_cast<QEvent::Type>(nMessage)), m_wParam(wParam), m_lParam(lParam)
    {
    }

    unsigned Message() const { return static_cast<unsigned>(type()); }
    std::uintptr_t WParam() const { return m_wParam; }
    std::intptr_t LParam() const { return m_lParam; }

private:
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
};

// Queues the message for pTarget; it is delivered from the event loop, as
// PostMessage does. A null target is ignored.
inline void PostWindowMessage(QObject* pTarget, unsigned nMessage, std::uintptr_t wParam = 0,
                              std::intptr_t lParam = 0)
{
    if (pTarget != nullptr)
        QCoreApplication::postEvent(pTarget, new CWindowMessage(nMessage, wParam, lParam));
}
