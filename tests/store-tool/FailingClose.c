/* Preloaded into velmora-store by its tests: close() of a descriptor whose
   file name contains $VELMORA_TEST_FAILING_CLOSE closes it and then reports
   EIO, as a network file system reports a write it could not complete. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int close(int hFile)
{
    static int (*s_fnClose)(int) = NULL;
    if (s_fnClose == NULL)
        s_fnClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const char* pszTag = getenv("VELMORA_TEST_FAILING_CLOSE");
    int bFail = 0;
    if (pszTag != NULL && pszTag[0] != '\0')
    {
        char szLink[64];
        char szPath[4096];
        snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", hFile);
        const ssize_t nLength = readlink(szLink, szPath, sizeof szPath - 1);
        if (nLength > 0)
        {
            szPath[nLength] = '\0';
            bFail = strstr(szPath, pszTag) != NULL;
        }
    }
    const int nResult = s_fnClose(hFile);
    if (bFail)
    {
        errno = EIO;
        return -1;
    }
    return nResult;
}
