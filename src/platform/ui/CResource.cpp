#include "platform/ui/CResource.h"

#include "platform/text/UiText.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPixmap>

namespace
{
// The resource's pictures are in formats Qt reads itself; a reader told the
// format, and not to guess, never asks the system's image-format plugins
// (QIcon::addFile and a guessing reader load every one of them to ask).
QImage ReadImage(const QString& strPath, const char* pszFormat)
{
    QImageReader reader(strPath, pszFormat);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
}  // namespace

QIcon CResource::LoadIcon(unsigned nId)
{
    const QDir folder(QStringLiteral(":/icons/%1").arg(nId));
    QIcon icon;
    for (const QString& strName : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
    {
        const QImage image = ReadImage(folder.filePath(strName), "png");
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QString CResource::BitmapPath(unsigned nId)
{
    return QStringLiteral(":/res/bitmap%1.bmp").arg(nId);
}

QImage CResource::LoadBitmap(unsigned nId)
{
    return ReadImage(BitmapPath(nId), "bmp");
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
