// The resources built into the program: the built-in sound's format, the icons'
// renditions, and the form's texts fitting their controls in the fonts we have.
#include "CFormTestSupport.h"

#include "platform/CResource.h"
#include "desktop/CSound.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

TEST(ResourcesTest, BuiltInSoundIsTheStatedWave)
{
    // Found as the reaction asks for it: type "SOUND" in any case, then its name.
    const QByteArray image = CResource::LoadData("SOUND", IDR_NEWEMAIL);
    EXPECT_EQ(CResource::LoadData("sound", IDR_NEWEMAIL), image);
    EXPECT_TRUE(CResource::LoadData("SOUND", "IDR_NONE").isEmpty());
    EXPECT_TRUE(CResource::LoadData("WAVE", IDR_NEWEMAIL).isEmpty());
    const auto wave = CSound::ParseWave(image);
    ASSERT_TRUE(wave.has_value());
    EXPECT_EQ(wave->format.sampleRate(), 22050);
    EXPECT_EQ(wave->format.channelCount(), 1);
    EXPECT_EQ(wave->format.sampleFormat(), QAudioFormat::UInt8);
    EXPECT_EQ(wave->samples.size(), 46988);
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
