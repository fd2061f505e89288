#include "platform/CQtMessageFilter.h"
#include "uitext/UiText.h"

#include "core/CTrace.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>

void CQtMessageFilter::Install()
{
    // Decided here, once, before Qt starts threads that may report from
    // their side (the audio back end does).
    (void)CTrace::IsOn();
    qInstallMessageHandler(&CQtMessageFilter::Handle);
    CTrace::SetFlushScheduler(&CQtMessageFilter::ScheduleTraceFlush);
}

void CQtMessageFilter::ScheduleTraceFlush()
{
    // A posted call runs once the handlers of the current turn have returned,
    // in whichever loop turns next (a modal one too).
    QCoreApplication* pApp = QCoreApplication::instance();
    if (pApp == nullptr)
        CTrace::Flush();
    else
        QMetaObject::invokeMethod(pApp, &CTrace::Flush, Qt::QueuedConnection);
}

void CQtMessageFilter::Handle(QtMsgType eType, const QMessageLogContext& /*context*/, const QString& strText)
{
    const std::string text = FromUiText(strText);
    if (CTrace::IsOn())
    {
        CTrace::Write("qt", text);
        if (eType == QtFatalMsg)
            CTrace::Flush();
        return;
    }
    // Qt aborts once the handler returns from a fatal message: its text is
    // the only account of why the program ended.
    if (eType == QtFatalMsg)
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
}
