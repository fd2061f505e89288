// The program's compiled-in resources (the Qt resources it links), found as
// the Windows resource functions find theirs: icons and bitmaps by number,
// other data by type and name.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>

#include <string>

class CResource
{
public:
    // Every rendition of icon nId (16 × 16, 32 × 32 and the larger ones trays
    // draw), from the folder ":/icons/<nId>/", in one QIcon; an unknown id
    // gives a null icon.
    static QIcon LoadIcon(unsigned nId);

    // Bitmap nId is ":/res/bitmap<nId>.bmp"; an unknown id gives a null image.
    static QString BitmapPath(unsigned nId);
    static QImage LoadBitmap(unsigned nId);

    // The bytes of resource strName of type strType (the folder ":/<type>/";
    // type names match without regard to case); empty when there is none.
    static QByteArray LoadData(const std::string& strType, const std::string& strName);
};
