// The program's texts in the user's language. Texts are written in English
// where they are used and looked up at run time: Qt code calls tr(), and code
// that uses only the standard library calls CTranslation::Translate, which
// the user interface connects to Qt's translators at start. Both are found
// by lupdate (Translate as an alias of QCoreApplication::translate).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for the translation catalogue where it is defined, to be
// translated where it is shown (Qt defines the same macros the same way).
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif
#ifndef QT_TRANSLATE_N_NOOP
#define QT_TRANSLATE_N_NOOP(scope, x) x
#endif

class CTranslation
{
public:
    // Looks up pszSource (UTF-8) of context pszContext; n >= 0 asks for the
    // plural form for n. Returns the text in UTF-8.
    using Lookup = std::string (*)(const char* pszContext, const char* pszSource,
                                   const char* pszDisambiguation, int n);

    // The text in the user's language, or pszSource itself when there is no
    // translation. With n >= 0, the form that goes with the number n, and
    // every "%n" in it replaced by n.
    static std::string Translate(const char* pszContext, const char* pszSource,
                                 const char* pszDisambiguation = nullptr, int n = -1);

    // Installs the lookup; null goes back to the English texts.
    static void SetLookup(Lookup pLookup);
};

// strFormat with "%1" ... "%9" replaced by the arguments in that order (Qt's
// convention, so that a translation may put them in another order). Each
// argument is inserted as it stands and never read as a format itself; a
// number without an argument, and every other "%", stay as they are.
std::string FormatText(std::string_view strFormat, std::initializer_list<std::string_view> args);
