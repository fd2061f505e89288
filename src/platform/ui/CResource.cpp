#include "platform/ui/CResource.h"

#include "platform/text/UiText.h"

#include <QDir>
#include <QFile>

QIcon CResource::LoadIcon(unsigned nId)
{
    const QDir folder(QStringLiteral(":/icons/%1").arg(nId));
    QIcon icon;
    for (const QString& strName : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        icon.addFile(folder.filePath(strName));
    return icon;
}

QString CResource::BitmapPath(unsigned nId)
{
    return QStringLiteral(":/res/bitmap%1.bmp").arg(nId);
}

QImage CResource::LoadBitmap(unsigned nId)
{
    return QImage(BitmapPath(nId), "BMP");
}

QByteArray CResource::LoadData(const std::string& strType, const std::string& strName)
{
    const QDir root(QStringLiteral(":/"));
    const QString strWanted = ToUiText(strType);
    for (const QString& strFolder : root.entryList(QDir::Dirs))
    {
        if (strFolder.compare(strWanted, Qt::CaseInsensitive) != 0)
            continue;
        QFile file(root.filePath(strFolder) + '/' + ToUiText(strName));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return {};
}
