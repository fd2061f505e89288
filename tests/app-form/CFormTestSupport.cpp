#include "CFormTestSupport.h"

#include "popups/CBalloonTip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

QWidget* FindWindow(const QString& strName)
{
    for (QWidget* pWidget : QApplication::topLevelWidgets())
    {
        if (pWidget->isVisible() && pWidget->objectName() == strName)
            return pWidget;
    }
    return nullptr;
}

CModalDriver::CModalDriver(QString strName, std::function<void(QWidget*)> fnDrive,
                           std::chrono::milliseconds deadline)
    : m_strName(std::move(strName)), m_fnDrive(std::move(fnDrive)), m_deadline(deadline)
{
    m_elapsed.start();
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { OnTick(); });
    m_timer.start(10);
}

CModalDriver::~CModalDriver() = default;

void CModalDriver::OnTick()
{
    if (!m_bRan)
    {
        if (QWidget* pWindow = FindWindow(m_strName))
        {
            m_bRan = true;
            m_fnDrive(pWindow);
        }
    }
    // A window left open past the deadline is closed, so no modal loop of a
    // failing test hangs.
    if (m_elapsed.elapsed() > m_deadline.count())
    {
        if (QWidget* pLeft = FindWindow(m_strName))
            pLeft->close();
    }
}

CBalloonTip* ShownBalloon()
{
    for (QWidget* pWidget : QApplication::topLevelWidgets())
    {
        if (auto* pBalloon = dynamic_cast<CBalloonTip*>(pWidget); pBalloon != nullptr && pBalloon->isVisible())
            return pBalloon;
    }
    return nullptr;
}

void CloseBalloon()
{
    if (CBalloonTip* pBalloon = ShownBalloon())
        QTest::mouseClick(pBalloon, Qt::LeftButton, Qt::NoModifier, pBalloon->Label().center());
    WaitFor([] { return !CBalloonTip::IsShowing(); });
}

std::unique_ptr<CCheckerDlg> CFormTest::OpenForm(bool bQuiet)
{
    // The window reads the store as a new run of the program would.
    CTempStore::CloseConnection();
    auto pDlg = std::make_unique<CCheckerDlg>();
    pDlg->Create();
    if (bQuiet)
    {
        CCheckerDlgTestAccess::Checker(*pDlg).StopInterval();
        pDlg->KillTimer(TIMER_STARTUP);
    }
    return pDlg;
}

void CFormTest::TearDown()
{
    CloseBalloon();
}
