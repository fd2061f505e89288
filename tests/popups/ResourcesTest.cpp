// The skin bitmap is linked into the program and found at run time.
#include "platform/CResource.h"
#include "popups/CTaskbarNotifier.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(ResourcesTest, SkinBitmap131IsLinkedIn)
{
    QFile file(CResource::BitmapPath(131));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << CResource::BitmapPath(131).toStdString();
    const QByteArray header = file.read(54);
    ASSERT_EQ(header.size(), 54);
    EXPECT_EQ(header.left(2), QByteArray("BM"));
    EXPECT_EQ(header.at(28), 24);  // bits per pixel
    EXPECT_EQ(header.at(29), 0);

    const QImage skin = CResource::LoadBitmap(131);
    ASSERT_FALSE(skin.isNull());
    EXPECT_EQ(skin.size(), QSize(220, 93));
    EXPECT_TRUE(CResource::LoadBitmap(4711).isNull());

    // Deeper blue at the top than at the bottom, inside a dark frame.
    const QRgb top = skin.pixel(110, 3), bottom = skin.pixel(110, 89);
    EXPECT_GT(qBlue(top), qRed(top));
    EXPECT_GT(qRed(bottom), qRed(top) + 60);
    EXPECT_LT(qGray(skin.pixel(0, 0)), 100);

    CTaskbarNotifier notifier;
    ASSERT_TRUE(notifier.LoadSkin(131, -1, -1, -1));
    EXPECT_EQ(notifier.SkinWidth(), 220);
    EXPECT_EQ(notifier.SkinHeight(), 93);
}
