/*
 * Builds one icon from the PNG files in the resource folder named nId; without any, it is null.
 */
#include "platform/ui/CIconResource.h"

#include <QDir>

QIcon LoadIconResource(unsigned nId)
{
    const QDir folder(QStringLiteral(":/icons/%1").arg(nId));
    QIcon icon;
    for (const QString& strName : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        icon.addFile(folder.filePath(strName));
    return icon;
}
