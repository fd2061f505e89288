#include "store/CStoreStatement.h"

#include <sqlite3.h>

CStoreStatement::~CStoreStatement()
{
    if (m_pStmt != nullptr)
    {
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
    }
}

int CStoreStatement::Step()
{
    return sqlite3_step(m_pStmt);
}

std::int64_t CStoreStatement::Int(int nColumn) const
{
    return sqlite3_column_int64(m_pStmt, nColumn);
}

std::string CStoreStatement::Bytes(int nColumn) const
{
    return std::string(View(nColumn));
}

std::string_view CStoreStatement::View(int nColumn) const
{
    const void* pData = sqlite3_column_blob(m_pStmt, nColumn);
    const int nSize = sqlite3_column_bytes(m_pStmt, nColumn);
    if (pData == nullptr || nSize <= 0)
        return {};
    return std::string_view(static_cast<const char*>(pData), static_cast<std::size_t>(nSize));
}

void CStoreStatement::Bind(int nIndex, std::int64_t nValue)
{
    sqlite3_bind_int64(m_pStmt, nIndex, nValue);
}

void CStoreStatement::Bind(int nIndex, const std::string& strBytes)
{
    // A zero-length blob, not NULL, for the unnamed value.
    sqlite3_bind_blob64(m_pStmt, nIndex, strBytes.data(), strBytes.size(), SQLITE_TRANSIENT);
}

void CStoreStatement::Bind(int nIndex, const CStoreBytesInPlace& bytes)
{
    // An empty view may point nowhere; SQLite binds a null pointer as NULL.
    const char* pData = bytes.strBytes.empty() ? "" : bytes.strBytes.data();
    sqlite3_bind_blob64(m_pStmt, nIndex, pData, bytes.strBytes.size(), SQLITE_STATIC);
}

void CStoreStatement::Bind(int nIndex, const CStoreText& text)
{
    sqlite3_bind_text64(m_pStmt, nIndex, text.strText.data(), text.strText.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
