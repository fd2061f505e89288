#include "uitext/UiText.h"

#include <QByteArray>

QString ToUiText(std::string_view strText)
{
    return QString::fromLocal8Bit(strText.data(), static_cast<qsizetype>(strText.size()));
}

QString ToUiText(const char* pszText)
{
    return pszText != nullptr ? QString::fromLocal8Bit(pszText) : QString();
}

std::string FromUiText(const QString& strText)
{
    const QByteArray bytes = strText.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
