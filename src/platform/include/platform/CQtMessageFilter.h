// Qt's own diagnostics (qWarning, qDebug and the notes of its plugins) kept off
// standard error unless the trace is on, and then written as "qt" trace lines;
// and the trace's lines written once per turn of the event loop.
#pragma once

#include <QString>
#include <QtGlobal>

class CQtMessageFilter
{
public:
    // Installs the filter as Qt's message handler; call before the
    // application object, so that what Qt says while it starts is filtered too.
    // Also makes the trace collect its lines and write them once per turn
    // of the event loop (ScheduleTraceFlush).
    static void Install();

    // Posts one CTrace::Flush to the application object (or flushes at once
    // when there is none yet).
    static void ScheduleTraceFlush();

    // The handler: with the trace on, "qt TEXT"; with it off, nothing. A fatal
    // message is always written, for the program ends right after it.
    static void Handle(QtMsgType eType, const QMessageLogContext& context, const QString& strText);
};
