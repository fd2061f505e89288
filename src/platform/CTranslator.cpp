#include "platform/CTranslator.h"

#include "core/CProgramNames.h"
#include "core/CTranslation.h"
#include "core/CTrace.h"
#include "uitext/UiText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace
{
std::unique_ptr<QTranslator> s_pProgram;
std::unique_ptr<QTranslator> s_pQt;

std::string LookUp(const char* pszContext, const char* pszSource, const char* pszDisambiguation, int n)
{
    return FromUiText(QCoreApplication::translate(pszContext, pszSource, pszDisambiguation, n));
}

// A translator for locale from the catalogue PREFIX_LANG.qm in strFolder, or
// null when there is none for any of the locale's languages.
std::unique_ptr<QTranslator> Load(const QLocale& locale, const QString& strPrefix, const QString& strFolder)
{
    auto pTranslator = std::make_unique<QTranslator>();
    if (!pTranslator->load(locale, strPrefix, QStringLiteral("_"), strFolder))
        return nullptr;
    QCoreApplication::installTranslator(pTranslator.get());
    return pTranslator;
}
}  // namespace

QString CTranslator::Install(const QLocale& locale)
{
    Remove();
    // Qt's own texts first, so that the program's catalogue is searched first.
    s_pQt = Load(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    const std::string& strId = CProgramNames::Get().strId;
    if (!strId.empty())
        s_pProgram = Load(locale, ToUiText(strId), QStringLiteral(":/i18n"));
    CTranslation::SetLookup(&LookUp);
    const QString strLoaded = s_pProgram ? s_pProgram->filePath() : QString();
    CTrace::Write("translation", strLoaded.isEmpty() ? std::string("none")
                                                     : FromUiText(strLoaded));
    return strLoaded;
}

void CTranslator::Remove()
{
    for (auto* pTranslator : {&s_pProgram, &s_pQt})
    {
        if (*pTranslator)
            QCoreApplication::removeTranslator(pTranslator->get());
        pTranslator->reset();
    }
    CTranslation::SetLookup(nullptr);
}
