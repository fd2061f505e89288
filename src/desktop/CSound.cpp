#include "desktop/CSound.h"

#include "core/CProgramNames.h"
#include "core/UserPaths.h"
#include "uitext/UiText.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <canberra.h>

#include <atomic>
#include <cstdint>
#include <map>

namespace
{
// The connection to the sound server, made at the first sound and again
// after it was lost; null while there is none.
ca_context* s_pContext = nullptr;
// The id of the sound playing now (0: none). The library ends a sound on its
// own thread, so the id is swapped atomically there.
std::atomic<std::uint32_t> s_nPlayingId{0};
std::uint32_t s_nLastId = 0;

// The resource files written this run, by resource name.
std::map<std::string, std::string> s_resourceFiles;

void OnSoundEnded(ca_context*, std::uint32_t nId, int, void*)
{
    std::uint32_t nExpected = nId;
    s_nPlayingId.compare_exchange_strong(nExpected, 0);
}

void CloseContext()
{
    if (s_pContext == nullptr)
        return;
    // Ends every sound (each one's end is called back first).
    ca_context_destroy(s_pContext);
    s_pContext = nullptr;
    s_nPlayingId = 0;
}

// The library's answer as this program tells it. A file PlayFile found
// readable that is "not found" is a stream the server would not make (no
// sink): the output's fault, not the file's.
ESoundResult ResultOf(int nError)
{
    switch (nError)
    {
    case CA_SUCCESS:
        return ESoundResult::Played;
    case CA_ERROR_CORRUPT:
    case CA_ERROR_NOTSUPPORTED:
    case CA_ERROR_TOOBIG:
    case CA_ERROR_ACCESS:
    case CA_ERROR_IO:
    case CA_ERROR_INVALID:
        return ESoundResult::Unplayable;
    default:
        return ESoundResult::NoOutput;
    }
}

// The connection, made now if there is none; null when no sound server
// answers.
ca_context* Context()
{
    if (s_pContext != nullptr)
        return s_pContext;
    ca_context* pContext = nullptr;
    if (ca_context_create(&pContext) != CA_SUCCESS)
        return nullptr;
    // The sound server lists the stream under the program's names.
    const SProgramNames& names = CProgramNames::Get();
    ca_context_change_props(pContext, CA_PROP_APPLICATION_NAME, names.strName.c_str(), CA_PROP_APPLICATION_ID,
                            names.strId.c_str(), CA_PROP_APPLICATION_ICON_NAME, names.strId.c_str(), nullptr);
    if (ca_context_open(pContext) != CA_SUCCESS)
    {
        ca_context_destroy(pContext);
        return nullptr;
    }
    s_pContext = pContext;
    return s_pContext;
}

// The folder for the resource files: the runtime folder, else the cache.
std::string ResourceFolder()
{
    const std::string strId = CProgramNames::Get().strId;
    if (strId.empty())
        return std::string();
    const QString strRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(strRuntime) && QFileInfo(strRuntime).isDir())
        return FromUiText(strRuntime) + "/" + strId;
    const QString strCache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (strCache.isEmpty())
        return std::string();
    return FromUiText(strCache) + "/" + strId;
}
}  // namespace

ESoundResult CSound::PlayFile(const std::string& strPath)
{
    const QFileInfo file(ToUiText(strPath));
    if (strPath.empty() || !file.isFile() || !file.isReadable())
        return ESoundResult::Unplayable;
    ca_context* pContext = Context();
    if (pContext == nullptr)
        return ESoundResult::NoOutput;

    Stop();
    const std::uint32_t nId = ++s_nLastId == 0 ? ++s_nLastId : s_nLastId;
    ca_proplist* pProps = nullptr;
    if (ca_proplist_create(&pProps) != CA_SUCCESS)
        return ESoundResult::NoOutput;
    // Streamed from the file each time: a sample cached in the server would
    // be kept under an event id, which other programs' sounds share. No
    // event id either: the library would play the sound theme's sound for it
    // in place of the file.
    ca_proplist_sets(pProps, CA_PROP_MEDIA_FILENAME, strPath.c_str());
    ca_proplist_sets(pProps, CA_PROP_MEDIA_NAME, FromUiText(file.fileName()).c_str());
    ca_proplist_sets(pProps, CA_PROP_MEDIA_ROLE, "event");
    ca_proplist_sets(pProps, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
    // Set before the call: a sound that ends at once is called back inside it.
    s_nPlayingId = nId;
    const int nError = ca_context_play_full(pContext, nId, pProps, OnSoundEnded, nullptr);
    ca_proplist_destroy(pProps);
    if (nError == CA_SUCCESS)
        return ESoundResult::Played;

    s_nPlayingId = 0;
    const ESoundResult eResult = ResultOf(nError);
    // A connection the server dropped is made again for the next sound.
    if (eResult == ESoundResult::NoOutput)
        CloseContext();
    return eResult;
}

std::string CSound::ResourceFile(const std::string& strName, const QByteArray& image)
{
    const auto it = s_resourceFiles.find(strName);
    if (it != s_resourceFiles.end() && QFileInfo::exists(ToUiText(it->second)))
        return it->second;
    const std::string strFolder = ResourceFolder();
    std::string strReason;
    if (image.isEmpty() || strFolder.empty() || !MakePrivateFolders(strFolder, strReason))
        return std::string();
    const std::string strPath = strFolder + "/" + strName + ".wav";
    // Whole or not at all: another copy of the program may read it meanwhile.
    QSaveFile file(ToUiText(strPath));
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit())
        return std::string();
    s_resourceFiles[strName] = strPath;
    return strPath;
}

void CSound::Stop()
{
    const std::uint32_t nId = s_nPlayingId.exchange(0);
    if (nId != 0 && s_pContext != nullptr)
        ca_context_cancel(s_pContext, nId);
}

bool CSound::IsPlaying()
{
    return s_nPlayingId != 0;
}

void CSound::CloseBeforeExit()
{
    CloseContext();
}
