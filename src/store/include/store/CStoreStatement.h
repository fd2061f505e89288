// One use of a prepared statement of the store: its parameters bound in
// order, its steps taken, its columns read, and the statement reset (its
// bindings cleared) when the use ends, so that it can be cached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

// A parameter bound as TEXT: key paths, which compare as text (COLLATE
// NOCASE). A plain std::string is bound as a BLOB of its exact bytes.
struct CStoreText
{
    const std::string& strText;
};

// A BLOB parameter bound without SQLite's own copy: the bytes must stay
// where they are until the statement has been stepped (a named string of the
// caller or a view into one, never a temporary).
struct CStoreBytesInPlace
{
    std::string_view strBytes;
};

class CStoreStatement
{
public:
    // pStmt may be null (preparing failed): IsReady() is then false.
    explicit CStoreStatement(sqlite3_stmt* pStmt) : m_pStmt(pStmt) {}
    ~CStoreStatement();
    CStoreStatement(const CStoreStatement&) = delete;
    CStoreStatement& operator=(const CStoreStatement&) = delete;

    bool IsReady() const { return m_pStmt != nullptr; }

    // Binds the arguments to ?1, ?2, ... and takes the first step; returns
    // SQLITE_ROW, SQLITE_DONE or the error.
    template <typename... TArgs>
    int Run(const TArgs&... args)
    {
        int nIndex = 0;
        (Bind(++nIndex, args), ...);
        return Step();
    }
    // The next step: SQLITE_ROW, SQLITE_DONE or the error.
    int Step();

    std::int64_t Int(int nColumn) const;
    // A column's exact bytes (empty for NULL).
    std::string Bytes(int nColumn) const;
    // The same in place, valid until the next step.
    std::string_view View(int nColumn) const;

private:
    void Bind(int nIndex, std::int64_t nValue);
    void Bind(int nIndex, const std::string& strBytes);
    void Bind(int nIndex, const CStoreText& text);
    void Bind(int nIndex, const CStoreBytesInPlace& bytes);

    sqlite3_stmt* m_pStmt;
};
