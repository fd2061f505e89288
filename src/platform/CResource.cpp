#include "platform/CResource.h"

#include "uitext/UiText.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>

#include <map>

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


// The icons read so far, kept as long as the application object (their
// pictures must not outlive it).
class CIconCache : public QObject
{
public:
    using QObject::QObject;
    std::map<unsigned, QIcon> m_icons;
};

CIconCache* IconCache()
{
    static QPointer<CIconCache> s_pCache;
    if (s_pCache == nullptr && QCoreApplication::instance() != nullptr)
        s_pCache = new CIconCache(QCoreApplication::instance());
    return s_pCache;
}
}  // namespace

QIcon CResource::LoadIcon(unsigned nId)
{
    // Each icon is read once: the program's window, its dialogs and the tray
    // show the same pictures.
    CIconCache* pCache = IconCache();
    if (pCache != nullptr)
    {
        const auto it = pCache->m_icons.find(nId);
        if (it != pCache->m_icons.end())
            return it->second;
    }
    const QDir folder(QStringLiteral(":/icons/%1").arg(nId));
    QIcon icon;
    for (const QString& strName : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
    {
        const QImage image = ReadImage(folder.filePath(strName), "png");
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (pCache != nullptr)
        pCache->m_icons.emplace(nId, icon);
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
