// The notices of the main window and the new-mail sound: the skinned window
// or the desktop's notification service, as the settings and the session
// choose.
#include "app/CNoticePresenter.h"
#include "uitext/UiText.h"

#include "core/CProgramNames.h"
#include "core/CTrace.h"
#include "platform/CResource.h"
#include "res/resource.h"

#include <QAction>
#include <QGuiApplication>
#include <algorithm>
#include <climits>

namespace
{
constexpr std::uint32_t PROGRAM_NOTICE_SLIDE_MS = 200;

// The file that holds sound resource strName, for the player and the
// notification service.
std::string BuiltInSoundFile(const std::string& strName)
{
    return CSound::ResourceFile(strName, CResource::LoadData("SOUND", strName));
}
}  // namespace

ESoundResult PlayBuiltInSound(const std::string& strResourceName)
{
    const std::string strFile = BuiltInSoundFile(strResourceName);
    const ESoundResult eResult = strFile.empty() ? ESoundResult::Unplayable : CSound::PlayFile(strFile);
    CTrace::Write("sound", eResult == ESoundResult::Played ? "builtin" : "failed");
    return eResult;
}

std::optional<bool> CNoticePresenter::s_bWaylandForTest;

CNoticePresenter::CNoticePresenter(QWidget* pWindow) : m_pWindow(pWindow)
{
    // Its "default" action does what a click on the skinned window does.
    m_desktopNotices.SetActionHandler([this](const QString& strKey) {
        if (strKey == QLatin1String("default") && m_fnClick)
            m_fnClick();
    });
    // A notice's sound that the service does not play: played here.
    m_desktopNotices.SetSoundHandler([this](const QString&) { PlayNewMailSound(); });
    // A notice the service did not take (the bus could not start it, or it
    // crashed) goes to the skinned window, where a Wayland compositor places it.
    m_desktopNotices.SetFailureHandler([this](const CDesktopNotice&) { PopupInNotifier(); });
}

void CNoticePresenter::SetUp()
{
    if (m_bNotifierSetUp)
        return;
    m_bNotifierSetUp = true;
    // A Wayland session gives a window no position of its own: no slide there.
    m_notifier.SetSlide(!IsWaylandSession());
    m_notifier.CreateHidden(m_pWindow);
    m_notifier.LoadSkin(IDB_SKIN, -1, -1, -1);
    m_notifier.SetFonts("Arial", 85, CTaskbarNotifier::FONT_BOLD,
                        CTaskbarNotifier::FONT_BOLD | CTaskbarNotifier::FONT_UNDERLINE);
    m_notifier.SetColors(QColor(0, 0, 0), QColor(0, 0, 200));
    m_notifier.SetTextArea(10, 10, m_notifier.SkinWidth() - 5, m_notifier.SkinHeight() - 5);
}

bool CNoticePresenter::IsWaylandSession()
{
    if (s_bWaylandForTest)
        return *s_bWaylandForTest;
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool CNoticePresenter::ChooseDesktopNotifications(int nChoice, bool bService, bool bWayland, bool bPanel)
{
    if (!bService)
        return false;
    if (nChoice == CSettingsRecord::DESKTOP_NOTIFY_AUTO)
        return bWayland || !bPanel;
    return nChoice != 0;
}

bool CNoticePresenter::UsesDesktopNotifications() const
{
    const CTaskbarNotifier::CPanelPlace place = CTaskbarNotifier::PrimaryScreenPanel();
    const bool bPanel = place.rcPanel.width() > 0 && place.rcPanel.height() > 0;
    return ChooseDesktopNotifications(Settings().nDesktopNotify, CDesktopNotifications::IsServiceAvailable(),
                                      IsWaylandSession(), bPanel);
}

void CNoticePresenter::Show(const CNotice& notice)
{
    m_bProgramNoticeShown = false;
    m_last = notice;
    if (UsesDesktopNotifications())
    {
        SendDesktopNotice(notice.times.nStayMs, notice.bSound);
        return;
    }
    if (notice.bSound)
        PlayNewMailSound();
    PopupInNotifier();
}

void CNoticePresenter::ShowAgain(const CNoticeTimes& times)
{
    CNotice notice = m_last;
    notice.times = times;
    notice.bSound = false;
    Show(notice);
}

void CNoticePresenter::PopupInNotifier()
{
    SetUp();
    const CNoticeTimes& times = m_last.times;
    if (m_last.vecLines.empty())
        m_notifier.Popup(m_last.strText, times.nAppearMs, times.nStayMs, times.nVanishMs);
    else
        m_notifier.PopupList(m_last.strText, m_last.vecLines, times.nAppearMs, times.nStayMs, times.nVanishMs);
}

void CNoticePresenter::ShowProgramNotice(const std::string& strText, std::uint32_t nStayMs)
{
    if (UsesDesktopNotifications())
    {
        // A notifier of its own: the service replaces a sender's last
        // notice, and the last news of mail stays up.
        CDesktopNotice notice = DesktopNoticeOf(ToUiText(strText));
        notice.hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
        notice.nExpireMs = static_cast<std::int32_t>(nStayMs);
        if (!m_pProgramNotices)
        {
            m_pProgramNotices = std::make_unique<CDesktopNotifications>();
            m_pProgramNotices->SetFailureHandler([this](const CDesktopNotice& failed) {
                SetUp();
                m_notifier.Popup(FromUiText(failed.strBody), PROGRAM_NOTICE_SLIDE_MS,
                                 static_cast<std::uint32_t>(failed.nExpireMs), PROGRAM_NOTICE_SLIDE_MS);
                m_bProgramNoticeShown = true;
            });
        }
        m_pProgramNotices->Show(notice);
        return;
    }
    SetUp();
    m_notifier.Popup(strText, PROGRAM_NOTICE_SLIDE_MS, nStayMs, PROGRAM_NOTICE_SLIDE_MS);
    m_bProgramNoticeShown = true;
}

std::string CNoticePresenter::SenderLine(const std::string& strSender)
{
    // A long name would take the skinned window's lines from the subject:
    // there it takes one line at most. The desktop's notices wrap it as
    // they lay it out.
    if (UsesDesktopNotifications())
        return strSender;
    SetUp();
    return m_notifier.FitToLine(strSender);
}

int CNoticePresenter::ListRoom(const std::string& strHeading)
{
    SetUp();
    return m_notifier.ListRoom(strHeading);
}

CDesktopNotice CNoticePresenter::DesktopNoticeOf(const QString& strBody) const
{
    CDesktopNotice notice;
    // The notice is the program's: its name as the summary, its installed
    // icon and desktop entry by the program's id.
    const SProgramNames& names = CProgramNames::Get();
    const QString strId = ToUiText(names.strId);
    notice.strAppName = ToUiText(names.strName);
    notice.strAppIcon = strId;
    notice.strSummary = notice.strAppName;
    notice.strBody = strBody;
    notice.hints.insert(QStringLiteral("desktop-entry"), strId);
    return notice;
}

void CNoticePresenter::SendDesktopNotice(std::uint32_t nStayMs, bool bSound)
{
    QString strBody = ToUiText(m_last.strText);
    for (const std::string& strLine : m_last.vecLines)
        strBody += QLatin1Char('\n') + ToUiText(strLine);
    CDesktopNotice notice = DesktopNoticeOf(strBody);
    // The default action is what a click on the skinned window does.
    QString strOpenMail = QStringLiteral("Open mail");
    if (m_pTrayMenu != nullptr)
        for (const QAction* pAction : m_pTrayMenu->actions())
            if (pAction->objectName() == QString::number(ID_TRAY_OPEN_MAIL))
                strOpenMail = pAction->text();
    notice.actions = {QStringLiteral("default"), strOpenMail};
    if (m_last.eKind == ENoticeKind::NewMail)
    {
        notice.hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    }
    else
    {
        notice.hints.insert(QStringLiteral("category"), QStringLiteral("email"));
        notice.hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    }
    notice.nExpireMs = static_cast<std::int32_t>(std::min<std::uint32_t>(nStayMs, INT32_MAX));
    if (bSound)
    {
        // A service that plays sounds plays it with the notice; one that does
        // not gets the notice alone, and the sound is played here (the
        // notices' sound handler).
        notice.strSoundFile = ToUiText(NewMailSoundFile());
        if (notice.strSoundFile.isEmpty())
            PlayNewMailSound();
    }
    m_desktopNotices.Show(notice);
}

bool CNoticePresenter::UsesBuiltInSound() const
{
    // No file chosen plays the built-in sound even with "Use default sound" clear.
    const CNoticeSettings settings = Settings();
    return settings.strSoundFile.empty() || settings.bUseDefaultSound;
}

std::string CNoticePresenter::NewMailSoundFile() const
{
    return UsesBuiltInSound() ? BuiltInSoundFile(IDR_NEWEMAIL)
                              : Settings().strSoundFile;
}

void CNoticePresenter::PlayNewMailSound()
{
    if (UsesBuiltInSound())
    {
        const ESoundResult eResult = PlayBuiltInSound(IDR_NEWEMAIL);
        if (m_fnSoundResult)
            m_fnSoundResult(eResult, true);
        return;
    }
    const std::string strFile = Settings().strSoundFile;
    CTrace::Write("sound", "file " + strFile);
    const ESoundResult eResult = CSound::PlayFile(strFile);
    if (eResult != ESoundResult::Played)
        CTrace::Write("sound", "failed");
    if (m_fnSoundResult)
        m_fnSoundResult(eResult, false);
}
