/*
 * Turns English source texts into the user's language and fills numbered placeholders in them.
 * Translate hands the text to the lookup held in one process-wide pointer; while none is
 * installed, the English text itself comes back. FormatText does not touch that pointer and takes
 * any text, translated or not.
 */
#include "core/CTranslation.h"

#include <vector>

namespace
{
CTranslation::Lookup s_pLookup = nullptr;

std::string ReplacePercentN(std::string strText, int n)
{
    const std::string strNumber = std::to_string(n);
    // The search resumes behind the inserted number, so the digits just written are not scanned
    // again.
    for (std::size_t nPos = strText.find("%n"); nPos != std::string::npos;
         nPos = strText.find("%n", nPos + strNumber.size()))
        strText.replace(nPos, 2, strNumber);
    return strText;
}
}  // namespace

std::string CTranslation::Translate(const char* pszContext, const char* pszSource,
                                    const char* pszDisambiguation, int n)
{
    if (pszSource == nullptr)
        return {};
    // The lookup's result is returned as it is, so filling in "%n" is then the lookup's task.
    if (s_pLookup != nullptr)
        return s_pLookup(pszContext, pszSource, pszDisambiguation, n);
    return n >= 0 ? ReplacePercentN(pszSource, n) : std::string(pszSource);
}

void CTranslation::SetLookup(Lookup pLookup)
{
    s_pLookup = pLookup;
}

std::string FormatText(std::string_view strFormat, std::initializer_list<std::string_view> args)
{
    const std::vector<std::string_view> values(args);
    std::string strResult;
    strResult.reserve(strFormat.size());
    for (std::size_t nPos = 0; nPos < strFormat.size(); ++nPos)
    {
        const char ch = strFormat[nPos];
        if (ch == '%' && nPos + 1 < strFormat.size() && strFormat[nPos + 1] >= '1' && strFormat[nPos + 1] <= '9')
        {
            // "%1" is index 0. With one argument "%2" gives index 1, fails the bound and is copied
            // unchanged; "%12" reads as "%1" followed by a plain 2.
            const std::size_t nArg = static_cast<std::size_t>(strFormat[nPos + 1] - '1');
            if (nArg < values.size())
            {
                strResult += values[nArg];
                ++nPos;
                continue;
            }
        }
        strResult += ch;
    }
    return strResult;
}
