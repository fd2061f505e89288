// The sound, email client and CA file choosers: confirmed, cancelled, the
// client chooser listing programs only, and what the form shows of the
// mail program and the CA file.
#include "CFormTestSupport.h"

#include "fixtures/CDesktopFolders.h"
#include "fixtures/StoredRecord.h"
#include "platform/CFileChooser.h"
#include "res/resource.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace
{

class ChooserTest : public CFormTest
{
protected:
    void SetUp() override
    {
        m_dir = QDir(QString::fromStdString(m_store.GetFolder()));
        Touch("chime.wav", false);
        Touch("other.wav", false);
        Touch("notes.txt", false);
        Touch("client.sh", true);
        Touch("ca.pem", false);
        Touch("old.pem", false);
    }

    std::string PathOf(const char* pszName) const { return m_dir.filePath(pszName).toStdString(); }

    void Touch(const char* pszName, bool bExecutable)
    {
        QFile file(m_dir.filePath(pszName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (bExecutable)
            file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
    }

    // Types the name of strPath into the chooser's file-name edit, as a user
    // does in the folder shown, and confirms it.
    static void Confirm(QFileDialog* pChooser, const std::string& strPath)
    {
        auto* pEdit = pChooser->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(pEdit, nullptr);
        const QFileInfo file(QString::fromStdString(strPath));
        pChooser->setDirectory(file.absolutePath());
        // Offscreen the chooser is never the active window, so typing does not
        // move its selection off the initial file: clear it as the focus would.
        if (auto* pView = pChooser->findChild<QAbstractItemView*>("listView"))
            pView->clearSelection();
        pEdit->clear();
        QTest::keyClicks(pEdit, file.fileName());
        EXPECT_EQ(pChooser->selectedFiles(), QStringList{file.absoluteFilePath()});
        QMetaObject::invokeMethod(pChooser, "accept", Qt::DirectConnection);
    }

    QDir m_dir;
};

QFileDialog* AsChooser(QWidget* pWindow)
{
    return dynamic_cast<QFileDialog*>(pWindow);
}

// The names the chooser lists in folder strDir once it has read it.
QStringList ListedNames(QFileDialog* pChooser, const QString& strDir, const QString& strExpected)
{
    auto* pProxy = pChooser->proxyModel();
    auto* pModel = pProxy != nullptr ? dynamic_cast<QFileSystemModel*>(pProxy->sourceModel())
                                     : pChooser->findChild<QFileSystemModel*>();
    QStringList names;
    if (pModel == nullptr)
        return names;
    auto fnRead = [&] {
        names.clear();
        const QModelIndex folder = pModel->index(strDir);
        const QModelIndex shown = pProxy != nullptr ? pProxy->mapFromSource(folder) : folder;
        const QAbstractItemModel* pShown = pProxy != nullptr ? static_cast<QAbstractItemModel*>(pProxy) : pModel;
        for (int i = 0; i < pShown->rowCount(shown); ++i)
            names << pShown->index(i, 0, shown).data().toString();
        return names.contains(strExpected);
    };
    WaitFor(fnRead);
    return names;
}

}  // namespace

TEST_F(ChooserTest, SoundChooserStoresTheConfirmedFile)
{
    auto pDlg = OpenForm();
    CCheckerDlgTestAccess::Record(*pDlg).strSoundFile = PathOf("chime.wav");
    CModalDriver driver(CFileChooser::OBJECT_NAME, [&](QWidget* pWindow) {
        QFileDialog* pChooser = AsChooser(pWindow);
        ASSERT_NE(pChooser, nullptr);
        // It opens on the current file's folder, offering WAV files.
        EXPECT_EQ(pChooser->directory().absolutePath(), m_dir.absolutePath());
        EXPECT_EQ(pChooser->nameFilters(), QStringList({"Sound file (*.wav) (*.wav)"}));
        Confirm(pChooser, PathOf("other.wav"));
    });
    pDlg->OnCommand(IDC_CHOOSE_SOUND);
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(CCheckerDlgTestAccess::Record(*pDlg).strSoundFile, PathOf("other.wav"));
}

TEST_F(ChooserTest, CancelledChoosersChangeNothing)
{
    auto pDlg = OpenForm();
    CCheckerDlgTestAccess::Record(*pDlg).strSoundFile = PathOf("chime.wav");
    CCheckerDlgTestAccess::Record(*pDlg).strMailProgram = "/usr/bin/mutt";
    for (const bool bSound : {true, false})
    {
        SCOPED_TRACE(bSound);
        CModalDriver driver(CFileChooser::OBJECT_NAME, [&](QWidget* pWindow) {
            auto* pEdit = pWindow->findChild<QLineEdit*>("fileNameEdit");
            pEdit->setText(QString::fromStdString(PathOf(bSound ? "other.wav" : "client.sh")));
            QMetaObject::invokeMethod(pWindow, "reject", Qt::DirectConnection);
        });
        bSound ? pDlg->OnCommand(IDC_CHOOSE_SOUND) : pDlg->OnCommand(IDC_CHOOSE_MAIL_CLIENT);
        EXPECT_TRUE(driver.Ran());
    }
    EXPECT_EQ(CCheckerDlgTestAccess::Record(*pDlg).strSoundFile, PathOf("chime.wav"));
    EXPECT_EQ(CCheckerDlgTestAccess::Record(*pDlg).strMailProgram, "/usr/bin/mutt");
}

TEST_F(ChooserTest, MailClientChooserStoresTheChosenProgram)
{
    auto pDlg = OpenForm();
    CModalDriver driver(CFileChooser::OBJECT_NAME, [&](QWidget* pWindow) {
        QFileDialog* pChooser = AsChooser(pWindow);
        ASSERT_NE(pChooser, nullptr);
        pChooser->setDirectory(m_dir);
        const QStringList names = ListedNames(pChooser, m_dir.absolutePath(), "client.sh");
        EXPECT_TRUE(names.contains("client.sh")) << names.join(",").toStdString();
        EXPECT_FALSE(names.contains("notes.txt")) << names.join(",").toStdString();
        EXPECT_FALSE(names.contains("chime.wav")) << names.join(",").toStdString();
        Confirm(pChooser, PathOf("client.sh"));
    });
    pDlg->OnCommand(IDC_CHOOSE_MAIL_CLIENT);
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(CCheckerDlgTestAccess::Record(*pDlg).strMailProgram, PathOf("client.sh"));
}

TEST_F(ChooserTest, CaFileChooserFillsTheFormAndTheFormStoresIt)
{
    StoreRecord([&](CSettingsRecord& record) { record.account.strCaFile = PathOf("old.pem"); });
    auto pDlg = OpenForm();
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_CA_FILE), PathOf("old.pem"));

    // It opens where the form's file is, offering certificates first;
    // cancelled, the form keeps its path.
    {
        CModalDriver driver(CFileChooser::OBJECT_NAME, [&](QWidget* pWindow) {
            QFileDialog* pChooser = AsChooser(pWindow);
            ASSERT_NE(pChooser, nullptr);
            EXPECT_EQ(pChooser->directory().absolutePath(), m_dir.absolutePath());
            EXPECT_EQ(pChooser->nameFilters().value(0), "Certificates (*.pem *.crt) (*.pem *.crt)");
            QMetaObject::invokeMethod(pWindow, "reject", Qt::DirectConnection);
        });
        pDlg->OnCommand(IDC_CHOOSE_CA_FILE);
        EXPECT_TRUE(driver.Ran());
        EXPECT_EQ(pDlg->GetDlgItemText(IDC_CA_FILE), PathOf("old.pem"));
    }
    // Confirmed (from an empty field, so that no file is selected before the
    // one typed): the form shows the file; storing the form stores it as "CAFile".
    pDlg->SetDlgItemText(IDC_CA_FILE, "");
    CModalDriver driver(CFileChooser::OBJECT_NAME, [&](QWidget* pWindow) { Confirm(AsChooser(pWindow), PathOf("ca.pem")); });
    pDlg->OnCommand(IDC_CHOOSE_CA_FILE);
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_CA_FILE), PathOf("ca.pem"));
    pDlg->UpdateData(TRUE);
    pDlg->SaveSettings();
    CTempStore::CloseConnection();
    EXPECT_EQ(StoredRecord().account.strCaFile, PathOf("ca.pem"));

    // An emptied field stores none: the system's authorities alone.
    pDlg->SetDlgItemText(IDC_CA_FILE, "");
    pDlg->UpdateData(TRUE);
    pDlg->SaveSettings();
    CTempStore::CloseConnection();
    EXPECT_EQ(StoredRecord().account.strCaFile, "");
}

TEST_F(ChooserTest, TheFormShowsTheMailProgramThatOpenMailStarts)
{
    CDesktopFolders folders;
    ASSERT_TRUE(folders.IsValid());
    auto fnShown = [](CCheckerDlg& dlg) { return dlg.GetDlgItemAs<QLabel>(IDC_MAIL_CLIENT_PATH)->toolTip(); };

    // None chosen and none on the desktop.
    {
        auto pDlg = OpenForm();
        CCheckerDlgTestAccess::FireTimer(*pDlg, TIMER_STARTUP);
        EXPECT_EQ(fnShown(*pDlg), "No email client chosen");
    }
    // None chosen: the desktop's default, by its name.
    folders.WriteEntry("mailer.desktop", "[Desktop Entry]\nType=Application\nName=Mailer\nExec=/bin/true %u\n");
    CDesktopFolders::WriteMailDefault(folders.ConfigHome(), "mimeapps.list", "mailer.desktop");
    auto pDlg = OpenForm();
    CCheckerDlgTestAccess::FireTimer(*pDlg, TIMER_STARTUP);
    EXPECT_EQ(fnShown(*pDlg), "Desktop default: Mailer");

    // Chosen: its path, on one line that fits the form.
    const std::string strLong = m_dir.filePath(QString(60, u'x')).toStdString();
    CModalDriver driver(CFileChooser::OBJECT_NAME, [&](QWidget* pWindow) { Confirm(AsChooser(pWindow), strLong); });
    Touch(QString(60, u'x').toUtf8().constData(), true);
    pDlg->OnCommand(IDC_CHOOSE_MAIL_CLIENT);
    EXPECT_TRUE(driver.Ran());
    auto* pLabel = pDlg->GetDlgItemAs<QLabel>(IDC_MAIL_CLIENT_PATH);
    EXPECT_EQ(pLabel->toolTip().toStdString(), strLong);
    EXPECT_TRUE(pLabel->text().contains(QChar(0x2026))) << pLabel->text().toStdString();
    EXPECT_LE(pLabel->fontMetrics().horizontalAdvance(pLabel->text()), pLabel->width());
    EXPECT_TRUE(pLabel->text().endsWith(QString(10, u'x')));
}
