#include "platform/ui/CQtMessageFilter.h"
#include "platform/ui/UiText.h"

#include "platform/core/CTrace.h"

#include <cstdio>

void CQtMessageFilter::Install()
{
    // Decided here, once, before Qt starts threads that may report from
    // their side (the audio back end does).
    (void)CTrace::IsOn();
    qInstallMessageHandler(&CQtMessageFilter::Handle);
}

void CQtMessageFilter::Handle(QtMsgType eType, const QMessageLogContext& /*context*/, const QString& strText)
{
    const std::string text = FromUiText(strText);
    if (CTrace::IsOn())
    {
        CTrace::Write("qt", text);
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
