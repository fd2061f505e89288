#include "platform/ui/CQtMessageFilter.h"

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
    const QByteArray text = strText.toLocal8Bit();
    if (CTrace::IsOn())
    {
        CTrace::Write("qt", std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        return;
    }
    // Qt aborts once the handler returns from a fatal message: its text is
    // the only account of why the program ended.
    if (eType == QtFatalMsg)
    {
        std::fprintf(stderr, "%s\n", text.constData());
        std::fflush(stderr);
    }
}
