// The resources built into the program: the built-in sound's format and
// level, the icons' renditions, and the form's texts fitting their controls
// in the fonts we have.
#include "CFormTestSupport.h"

#include "desktop/CSound.h"
#include "platform/CResource.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
std::uint32_t ReadLe(const QByteArray& bytes, int nPos, int nBytes)
{
    std::uint32_t nValue = 0;
    for (int i = nBytes - 1; i >= 0; --i)
        nValue = (nValue << 8) | static_cast<unsigned char>(bytes[nPos + i]);
    return nValue;
}
}  // namespace

TEST(ResourcesTest, BuiltInSoundIsTheStatedWaveAtTheLevelOfEventSounds)
{
    // Found as the reaction asks for it: type "SOUND" in any case, then its name.
    const QByteArray image = CResource::LoadData("SOUND", IDR_NEWEMAIL);
    EXPECT_EQ(CResource::LoadData("sound", IDR_NEWEMAIL), image);
    EXPECT_TRUE(CResource::LoadData("SOUND", "IDR_NONE").isEmpty());
    EXPECT_TRUE(CResource::LoadData("WAVE", IDR_NEWEMAIL).isEmpty());

    // The canonical layout res/tools/make_sound.py writes: RIFF, a 16-byte
    // "fmt " chunk (PCM, mono, 22050 Hz, 8 bits), then the samples.
    constexpr int DATA_START = 44;
    constexpr int DATA_BYTES = 46988;
    ASSERT_EQ(image.size(), DATA_START + DATA_BYTES);
    EXPECT_EQ(image.mid(0, 4), "RIFF");
    EXPECT_EQ(image.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(ReadLe(image, 16, 4), 16u);
    EXPECT_EQ(ReadLe(image, 20, 2), 1u);      // PCM
    EXPECT_EQ(ReadLe(image, 22, 2), 1u);      // one channel
    EXPECT_EQ(ReadLe(image, 24, 4), 22050u);  // samples per second
    EXPECT_EQ(ReadLe(image, 34, 2), 8u);      // bits per sample
    EXPECT_EQ(image.mid(36, 4), "data");
    EXPECT_EQ(ReadLe(image, 40, 4), static_cast<std::uint32_t>(DATA_BYTES));

    // Its loudest sample lies about 12 dB below full scale, as the desktop's
    // event sounds do, and it ends on the midpoint (no click).
    int nPeak = 0;
    for (int i = DATA_START; i < image.size(); ++i)
        nPeak = std::max(nPeak, std::abs(static_cast<unsigned char>(image[i]) - 128));
    const double dPeakDbfs = 20.0 * std::log10(nPeak / 128.0);
    EXPECT_NEAR(dPeakDbfs, -12.0, 0.5);
    EXPECT_EQ(static_cast<unsigned char>(image.back()), 128);
}

TEST(ResourcesTest, IconsHaveTheirSizes)
{
    struct CCase
    {
        unsigned nId;
        QList<int> sizes;
    };
    for (const CCase& c : {CCase{IDR_MAINFRAME, {16, 32}}, CCase{IDI_TRAY_NORMAL, {16, 22, 24, 32}},
                           CCase{IDI_TRAY_NEWMAIL, {16, 22, 24, 32}}})
    {
        SCOPED_TRACE(c.nId);
        const QIcon icon = CResource::LoadIcon(c.nId);
        ASSERT_FALSE(icon.isNull());
        QList<int> available;
        for (const QSize& size : icon.availableSizes())
            available << size.width();
        for (int nSize : c.sizes)
            EXPECT_TRUE(available.contains(nSize)) << nSize;
    }
    EXPECT_TRUE(CResource::LoadIcon(4242).isNull());
    // The two tray icons differ.
    EXPECT_NE(CResource::LoadIcon(IDI_TRAY_NORMAL).pixmap(16).toImage(),
              CResource::LoadIcon(IDI_TRAY_NEWMAIL).pixmap(16).toImage());
}

using FormLayoutTest = CFormTest;

TEST_F(FormLayoutTest, TextsFitTheirControls)
{
    auto pDlg = OpenForm();
    // The template's face is stood in for by a metric-compatible one.
    EXPECT_EQ(QFontInfo(pDlg->font()).family(), "Liberation Sans");

    int nChecked = 0;
    for (QWidget* pWidget : pDlg->findChildren<QWidget*>())
    {
        QString strText;
        int nRoom = pWidget->width();
        if (auto* pButton = dynamic_cast<QPushButton*>(pWidget))
        {
            strText = pButton->text();
            nRoom -= 4;  // the frame of the button
        }
        else if (auto* pBox = dynamic_cast<QCheckBox*>(pWidget))
        {
            strText = pBox->text();
            nRoom = pBox->width() - (pBox->sizeHint().width() - pBox->fontMetrics().horizontalAdvance(strText));
        }
        else if (auto* pLabel = dynamic_cast<QLabel*>(pWidget))
            strText = pLabel->text();
        if (strText.isEmpty())
            continue;
        ++nChecked;
        strText.remove(u'&');
        EXPECT_LE(pWidget->fontMetrics().horizontalAdvance(strText), nRoom) << strText.toStdString();
        EXPECT_LE(pWidget->fontMetrics().height(), pWidget->height()) << strText.toStdString();
    }
    EXPECT_EQ(nChecked, 19);
}
