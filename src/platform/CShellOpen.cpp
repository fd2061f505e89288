#include "platform/CShellOpen.h"
#include "uitext/UiText.h"

#include "core/CTrace.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

bool CShellOpen::Open(const std::string& strTarget)
{
    CTrace::Write("open", strTarget);
    if (strTarget.empty())
        return false;
    const QString target = ToUiText(strTarget);
    QFileInfo info(target);
    // A bare program name ("thunderbird") is looked up on PATH, as a shell
    // would find it, but started without one.
    if (!info.exists() && !target.contains('/') && !target.contains(':'))
    {
        const QString strFound = QStandardPaths::findExecutable(target);
        if (!strFound.isEmpty())
            info.setFile(strFound);
    }
    if (info.isFile() && info.isExecutable())
        return QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath());

    // A path that exists is a document; any other text is an address such as
    // "https://..." or "mailto:...", or a host name without its scheme.
    const QUrl url = info.exists() ? QUrl::fromLocalFile(info.absoluteFilePath())
                                   : QUrl::fromUserInput(target, QDir::currentPath());
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}
