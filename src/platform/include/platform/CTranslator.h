// The translations of the user's language, loaded at start: the program's own
// catalogue (built into its resources as :/i18n/ID_LANG.qm, ID the program's
// id of CProgramNames) and Qt's
// catalogue for the texts of its standard dialogs, when one is installed.
// CTranslation::Translate looks up through them from then on.
#pragma once

#include <QLocale>
#include <QString>

class CTranslator
{
public:
    // Installs the catalogues for locale's languages on the application,
    // replacing any installed before. Returns the file name of the program's
    // catalogue that was loaded, or the empty text when the program speaks
    // English to this locale (no catalogue for any of its languages).
    static QString Install(const QLocale& locale = QLocale());

    // Removes them again: the English texts.
    static void Remove();
};
