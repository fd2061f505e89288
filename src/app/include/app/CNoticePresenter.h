// The window's notices: the skinned window that slides out of the panel, the
// desktop's notification service (for news of mail, and for the program's
// own notices), the choice between them, the last notice, and the new-mail
// sound.
#pragma once

#include "desktop/CDesktopNotifications.h"
#include "desktop/CSound.h"
#include "popups/CTaskbarNotifier.h"
#include "settings/CSettingsRecord.h"

#include <QMenu>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Plays a sound resource (type "SOUND") through the sound server.
ESoundResult PlayBuiltInSound(const std::string& strResourceName);

// What a notice is about.
enum class ENoticeKind
{
    NewMail,  // a check found new mail
    Report,   // a check's count with nothing new
    Closed,   // a check without result: its status, or why it failed
};

// How long a notice takes to come, stays and takes to go, in milliseconds.
struct CNoticeTimes
{
    std::uint32_t nAppearMs = 0;
    std::uint32_t nStayMs = 0;
    std::uint32_t nVanishMs = 0;
};

// A notice of the checks: its text, the lines listed under it (none for a
// plain text), its times, and whether the new-mail sound goes with it.
struct CNotice
{
    ENoticeKind eKind = ENoticeKind::Report;
    std::string strText;
    std::vector<std::string> vecLines;
    CNoticeTimes times;
    bool bSound = false;
};

// The settings the notices follow, as the window holds them now.
struct CNoticeSettings
{
    // The stored choice of the desktop's service (CSettingsRecord::DESKTOP_NOTIFY_AUTO, 0 or 1).
    int nDesktopNotify = CSettingsRecord::DESKTOP_NOTIFY_AUTO;
    // The chosen sound file, and "Use default sound" as the form has it.
    std::string strSoundFile;
    bool bUseDefaultSound = false;
};

class CNoticePresenter
{
public:
    // pWindow owns the skinned window and receives its WM_NOTIFIER_CLICKED.
    explicit CNoticePresenter(QWidget* pWindow);
    CNoticePresenter(const CNoticePresenter&) = delete;
    CNoticePresenter& operator=(const CNoticePresenter&) = delete;

    // Where the settings come from, asked at each use.
    void SetSettingsSource(std::function<CNoticeSettings()> fnSettings) { m_fnSettings = std::move(fnSettings); }
    // The tray's menu (not owned): its "Open mail" names the desktop
    // notice's default action.
    void SetTrayMenu(QMenu* pMenu) { m_pTrayMenu = pMenu; }
    // The desktop notice's default action: what a click on the skinned
    // window does (that one posts WM_NOTIFIER_CLICKED to the window).
    void SetClickHandler(std::function<void()> fnClick) { m_fnClick = std::move(fnClick); }
    // A new-mail sound was started, or not (bBuiltIn: the built-in one).
    void SetSoundResultHandler(std::function<void(ESoundResult, bool)> fnResult) { m_fnSoundResult = std::move(fnResult); }

    // The skinned window, hidden, with its skin, fonts, colours and text
    // area; once, before its first use or when the window is first shown.
    void SetUp();

    // Whether notices go to the desktop's notification service: the stored
    // choice (CSettingsRecord::DESKTOP_NOTIFY_AUTO, 0 or 1), a service on
    // the session bus, a Wayland session, a panel found on the screen.
    bool UsesDesktopNotifications() const;
    static bool ChooseDesktopNotifications(int nChoice, bool bService, bool bWayland, bool bPanel);
    static bool IsWaylandSession();
    // Pretends a Wayland session (true) or another (false); std::nullopt
    // asks Qt's platform again.
    static void SetWaylandForTest(std::optional<bool> bWayland) { s_bWaylandForTest = bWayland; }

    // Shows notice in the skinned window, or sends it to the desktop's
    // service as its kind; with its bSound, the new-mail sound goes with it.
    void Show(const CNotice& notice);
    // The last notice again, with times, without a sound.
    void ShowAgain(const CNoticeTimes& times);
    // A notice of the program's own, shown where the checks' notices go, for
    // nStayMs: it replaces nothing ShowAgain shows, and a click on it is no
    // news of mail (IsProgramNoticeShown).
    void ShowProgramNotice(const std::string& strText, std::uint32_t nStayMs);
    bool IsProgramNoticeShown() const { return m_bProgramNoticeShown; }
    // The last notice of the checks, wherever it went.
    const CNotice& Last() const { return m_last; }

    // The sender of one new message as its notice names it: one line at
    // most in the skinned window.
    std::string SenderLine(const std::string& strSender);
    // The lines the skinned window has room for under strHeading.
    int ListRoom(const std::string& strHeading);

    // The new-mail sound: the built-in one, or the chosen file ("Use
    // default sound" clear and a file chosen).
    void PlayNewMailSound();

    CTaskbarNotifier& Notifier() { return m_notifier; }
    const CDesktopNotifications& DesktopNotices() const { return m_desktopNotices; }

private:
    CNoticeSettings Settings() const { return m_fnSettings ? m_fnSettings() : CNoticeSettings(); }
    void SendDesktopNotice(std::uint32_t nStayMs, bool bSound);
    // Shows the last notice in the skinned window with its times: a notice
    // the desktop's service did not take is not lost.
    void PopupInNotifier();
    // The program's notice on the desktop's service with strBody: the
    // program's name, icon and desktop entry.
    CDesktopNotice DesktopNoticeOf(const QString& strBody) const;
    bool UsesBuiltInSound() const;
    // The file of the new-mail sound, empty when the built-in one cannot be
    // written out.
    std::string NewMailSoundFile() const;

    QWidget* m_pWindow = nullptr;
    std::function<CNoticeSettings()> m_fnSettings;
    QMenu* m_pTrayMenu = nullptr;
    std::function<void()> m_fnClick;
    std::function<void(ESoundResult, bool)> m_fnSoundResult;
    CTaskbarNotifier m_notifier;
    bool m_bNotifierSetUp = false;
    // The desktop's notification service, and the same service for the
    // program's own notices, made at the first: the service replaces a
    // sender's last notice, and the last news of mail stays up.
    CDesktopNotifications m_desktopNotices;
    std::unique_ptr<CDesktopNotifications> m_pProgramNotices;
    // The last notice of the checks ("Show again" sends it as the same kind).
    CNotice m_last;
    // The skinned window shows a notice of the program's own.
    bool m_bProgramNoticeShown = false;

    static std::optional<bool> s_bWaylandForTest;
};
