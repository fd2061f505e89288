// The catalogues of res/translations, read as lupdate writes them, and the
// Spanish one as the program loads it for LANG=es_ES.UTF-8 (set for this
// executable): the string table, the session's texts, the form and the menu.
#include "app/CAboutDlg.h"
#include "app/CCheckerDlg.h"
#include "fixtures/CCheckerDlgTestAccess.h"
#include "fixtures/CTempStore.h"
#include "res/CStringTable.h"
#include "core/CTranslation.h"
#include "platform/CTranslator.h"
#include "res/Dialogs.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <set>

namespace
{
struct CMessage
{
    QString strContext;
    QString strSource;
    bool bNumerus = false;
    QString strType;         // of the translation: "", "unfinished", "vanished", "obsolete"
    QStringList forms;       // the translation, or each plural form
};

std::vector<CMessage> ReadCatalogue(const QString& strPath, QString& strLanguage, QString& strError)
{
    std::vector<CMessage> messages;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
    {
        strError = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString strContext;
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd())
    {
        if (!xml.isStartElement())
            continue;
        const QString strName = xml.name().toString();
        if (strName == QStringLiteral("TS"))
        {
            strLanguage = xml.attributes().value(QStringLiteral("language")).toString();
        }
        else if (strName == QStringLiteral("name"))
        {
            strContext = xml.readElementText();
        }
        else if (strName == QStringLiteral("message"))
        {
            CMessage message;
            message.strContext = strContext;
            message.bNumerus = xml.attributes().value(QStringLiteral("numerus")) == QStringLiteral("yes");
            messages.push_back(message);
        }
        else if (strName == QStringLiteral("source") && !messages.empty())
        {
            messages.back().strSource = xml.readElementText();
        }
        else if (strName == QStringLiteral("translation") && !messages.empty())
        {
            CMessage& message = messages.back();
            message.strType = xml.attributes().value(QStringLiteral("type")).toString();
            if (!message.bNumerus)
                message.forms << xml.readElementText();
        }
        else if (strName == QStringLiteral("numerusform") && !messages.empty())
        {
            messages.back().forms << xml.readElementText();
        }
    }
    if (xml.hasError())
        strError = xml.errorString();
    return messages;
}

// The placeholders of a text: %1 ... %99 and %n, each once.
std::set<QString> Placeholders(const QString& strText)
{
    static const QRegularExpression s_placeholder(QStringLiteral("%(\\d+|n)"));
    std::set<QString> found;
    for (const QRegularExpressionMatch& match : s_placeholder.globalMatch(strText))
        found.insert(match.captured(0));
    return found;
}

QStringList Catalogues()
{
    return QDir(QStringLiteral(VELMORA_TS_FOLDER)).entryList({QStringLiteral("velmora_*.ts")}, QDir::Files);
}

std::string Text(const QString& str)
{
    return str.toStdString();
}
}  // namespace

TEST(Catalogues, EveryEntryIsTranslatedWithThePlaceholdersOfItsSource)
{
    ASSERT_TRUE(Catalogues().contains(QStringLiteral("velmora_es.ts")));
    for (const QString& strName : Catalogues())
    {
        SCOPED_TRACE(Text(strName));
        QString strLanguage;
        QString strError;
        const auto messages = ReadCatalogue(QStringLiteral(VELMORA_TS_FOLDER "/") + strName, strLanguage, strError);
        ASSERT_TRUE(strError.isEmpty()) << Text(strError);
        ASSERT_FALSE(messages.empty());
        // The file's name and its language agree, so that the program finds it.
        EXPECT_EQ(QStringLiteral("velmora_") + strLanguage + QStringLiteral(".ts"), strName);
        for (const CMessage& message : messages)
        {
            SCOPED_TRACE(Text(message.strContext + QStringLiteral(": ") + message.strSource));
            EXPECT_TRUE(message.strType.isEmpty()) << "translation marked " << Text(message.strType);
            ASSERT_FALSE(message.forms.isEmpty());
            for (const QString& strForm : message.forms)
            {
                EXPECT_FALSE(strForm.trimmed().isEmpty());
                EXPECT_EQ(Placeholders(strForm), Placeholders(message.strSource)) << Text(strForm);
                // A label's leading blank, a prompt's trailing one: kept.
                EXPECT_EQ(strForm.startsWith(u' '), message.strSource.startsWith(u' ')) << Text(strForm);
            }
        }
    }
}

class Spanish : public ::testing::Test
{
protected:
    void SetUp() override { m_strLoaded = CTranslator::Install(); }
    void TearDown() override { CTranslator::Remove(); }

    QString m_strLoaded;
};

TEST_F(Spanish, TheSessionsLanguageChoosesTheCatalogue)
{
    EXPECT_EQ(Text(m_strLoaded), ":/i18n/velmora_es.qm");

    struct CCase
    {
        std::string strGot;
        std::string strExpected;
    };
    const CCase cases[] = {
        {LoadString(IDS_MESSAGE_COUNT, 1), "Tiene 1 mensaje."},
        {LoadString(IDS_MESSAGE_COUNT, 5), "Tiene 5 mensajes."},
        {LoadString(IDS_NEW_MESSAGES, 3), "Tiene 3 mensajes nuevos."},
        {LoadString(IDS_AND_MORE, 2), "y 2 m\xC3\xA1s"},
        {LoadString(IDS_NEED_SERVER), "Escriba el nombre de su servidor."},
        // Never translated: the names in store paths and the version.
        {LoadString(IDS_PRODUCT_NAME), "Velmora"},
        {LoadString(IDS_VERSION), "1.0.0.5"},
        {CTranslation::Translate("CCheckStatus", "Session closed"), "Sesi\xC3\xB3n cerrada"},
        {FormatText(CTranslation::Translate("CCheckStatus", "Error from the server: %1"), {"[AUTH] x"}),
         "Error del servidor: [AUTH] x"},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(c.strGot, c.strExpected);
}

TEST_F(Spanish, TheFormAndTheTrayMenuAreInSpanish)
{
    CTempStore store;
    CCheckerDlg dlg;
    dlg.show();
    ASSERT_NE(dlg.GetDlgItemAs<QAbstractButton>(IDC_CHECK_NOW), nullptr);
    EXPECT_EQ(Text(dlg.GetDlgItemAs<QAbstractButton>(IDC_CHECK_NOW)->text()), "\xC2\xA1" "Comprobar ahora!");
    EXPECT_EQ(Text(dlg.GetDlgItemAs<QAbstractButton>(IDC_START_WITH_WINDOWS)->text()), "Iniciar con la sesi\xC3\xB3n");
    EXPECT_EQ(Text(dlg.GetDlgItemAs<QAbstractButton>(IDC_OK_BUTTON)->text()), "Aceptar");
    EXPECT_EQ(Text(dlg.GetDlgItemAs<QLabel>(IDC_SERVER_LABEL)->text()), "Servidor:");
    // The caption is the program's name in every language.
    EXPECT_EQ(Text(dlg.windowTitle()), "Velmora");

    ASSERT_NE(CCheckerDlgTestAccess::TrayMenu(dlg), nullptr);
    QStringList items;
    for (QAction* pAction : CCheckerDlgTestAccess::TrayMenu(dlg)->actions())
        if (!pAction->isSeparator())
            items << pAction->text();
    EXPECT_EQ(Text(items.join(u'|')), "\xC2\xA1" "Comprobar ahora!|Opciones...|Abrir el correo|Mostrar de nuevo|Salir");
    dlg.hide();
}

TEST_F(Spanish, TheAboutBoxIsInSpanish)
{
    CAboutDlg dlg;
    dlg.Create();
    const std::string strText = dlg.GetDlgItemText(IDC_ABOUT_TEXT);
    EXPECT_EQ(strText.rfind("Velmora versi\xC3\xB3n 1.0.0.5", 0), 0u) << strText;
    EXPECT_NE(strText.find("Escrito por los desarrolladores de Velmora."), std::string::npos) << strText;
    EXPECT_EQ(Text(dlg.windowTitle()), "Acerca de Velmora");
}

TEST_F(Spanish, RemovedTheTextsAreEnglishAgain)
{
    CTranslator::Remove();
    EXPECT_EQ(LoadString(IDS_MESSAGE_COUNT, 5), "You have 5 messages.");
    EXPECT_EQ(CTranslation::Translate("CCheckStatus", "Session closed"), "Session closed");
    // A language without a catalogue: English.
    EXPECT_TRUE(CTranslator::Install(QLocale(QLocale::Japanese, QLocale::Japan)).isEmpty());
    EXPECT_EQ(LoadString(IDS_MESSAGE_COUNT, 1), "You have 1 message.");
}

TEST_F(Spanish, EveryTextOfTheTemplatesAndTheTableIsTranslated)
{
    // A text left out of the catalogue (not marked, or not translated) would
    // show in English: each one here must come out otherwise.
    std::vector<std::pair<const char*, const char*>> texts;
    for (const CDialogTemplate* pTemplate :
         {&Resources::AboutDialog(), &Resources::MainDialog(), &Resources::PasswordDialog()})
    {
        ASSERT_NE(pTemplate->pszTextContext, nullptr);
        texts.emplace_back(pTemplate->pszTextContext, pTemplate->pszCaption);
        for (const CDialogItemTemplate& item : pTemplate->items)
            if (item.nId != IDC_PROMPT_ACCOUNT || pTemplate != &Resources::PasswordDialog())
                texts.emplace_back(pTemplate->pszTextContext, item.pszText);
    }
    const CMenuTemplate& menu = Resources::TrayMenu();
    for (const CMenuPopupTemplate& popup : menu.popups)
        for (const CMenuItemTemplate& item : popup.items)
            if (item.nId != 0)
                texts.emplace_back(menu.pszTextContext, item.pszText);

    // The program's name stays as it is in every language, and so does the
    // chooser button's "...".
    const std::set<std::string> same = {"Velmora", "..."};
    for (const auto& [pszContext, pszText] : texts)
    {
        if (pszText == nullptr || pszText[0] == '\0' || same.count(pszText) != 0)
            continue;
        EXPECT_NE(Text(TemplateText(pszContext, pszText)), pszText) << pszContext << ": " << pszText;
    }

    // The string table: every entry shown to the user.
    for (unsigned nId = 100; nId < 200; ++nId)
    {
        if (!HasString(nId) || nId == IDS_VERSION || nId == IDS_SOCKETS_INIT_FAILED || nId == IDS_TRAY_TIP ||
            nId == IDS_PRODUCT_NAME || nId == IDS_DEFAULT_SERVER || nId == IDS_ACCOUNT_SUFFIX)
            continue;
        CTranslator::Remove();
        const std::string strEnglish = LoadString(nId, 2);
        CTranslator::Install();
        EXPECT_NE(LoadString(nId, 2), strEnglish) << nId;
    }
}
