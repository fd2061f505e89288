#include "store/CStoreLock.h"

#include "store/RegTypes.h"
#include "text/AsciiText.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

long long CStoreLock::OffsetOf(const std::string& strName)
{
    // FNV-1a over the lower-cased bytes, kept below 2^62 so that the offset
    // and the byte after it fit an off_t.
    std::uint64_t nHash = 0xCBF29CE484222325ull;
    for (const char ch : strName)
    {
        nHash ^= static_cast<unsigned char>(ToLowerAscii(ch));
        nHash *= 0x100000001B3ull;
    }
    return static_cast<long long>(nHash & 0x3FFFFFFFFFFFFFFFull);
}

long CStoreLock::TryLock(const std::string& strLockFile, const std::string& strName)
{
    if (m_hFile >= 0)
        return ERROR_LOCK_VIOLATION;
    const int hFile = ::open(strLockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (hFile < 0)
        return ERROR_ACCESS_DENIED;
    // An open-file-description lock: it belongs to this descriptor alone, so
    // closing another descriptor of the file in this process keeps it.
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(OffsetOf(strName));
    lock.l_len = 1;
    if (::fcntl(hFile, F_OFD_SETLK, &lock) != 0)
    {
        const int nError = errno;
        ::close(hFile);
        return nError == EAGAIN || nError == EACCES ? ERROR_LOCK_VIOLATION : ERROR_ACCESS_DENIED;
    }
    m_hFile = hFile;
    return ERROR_SUCCESS;
}

void CStoreLock::Unlock()
{
    if (m_hFile < 0)
        return;
    ::close(m_hFile);
    m_hFile = -1;
}
