// The sound player without a sound server (the tests' environment names one
// that does not exist): what it says, and the built-in sound written out as a
// file for the player and the notification service.
#include "platform/CResource.h"
#include "desktop/CSound.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// Sets an environment variable for a test's time (unsets it with std::nullopt).
class CScopedEnv
{
public:
    CScopedEnv(const char* pszName, const std::optional<QByteArray>& value)
        : m_pszName(pszName), m_old(qEnvironmentVariableIsSet(pszName) ? std::optional(qgetenv(pszName)) : std::nullopt)
    {
        Set(value);
    }
    ~CScopedEnv() { Set(m_old); }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    void Set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(m_pszName, *value);
        else
            qunsetenv(m_pszName);
    }
    const char* m_pszName;
    std::optional<QByteArray> m_old;
};

QByteArray ReadAll(const std::string& strPath)
{
    QFile file(QString::fromStdString(strPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

TEST(Sound, WithoutASoundServerNothingPlays)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    CScopedEnv env("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const std::string strFile = CSound::ResourceFile(IDR_NEWEMAIL, CResource::LoadData("SOUND", IDR_NEWEMAIL));
    ASSERT_FALSE(strFile.empty());
    // A readable sound, but no server to play it: said so, not pretended.
    EXPECT_EQ(CSound::PlayFile(strFile), ESoundResult::NoOutput);
    EXPECT_FALSE(CSound::IsPlaying());
}

TEST(Sound, WhatCannotBeReadIsUnplayable)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct
    {
        const char* pszName;
        std::string strPath;
    } cases[] = {
        {"no path", ""},
        {"no such file", folder.filePath(QStringLiteral("missing.wav")).toStdString()},
        {"a folder", folder.path().toStdString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSound::PlayFile(c.strPath), ESoundResult::Unplayable) << c.pszName;
}

TEST(Sound, TheBuiltInSoundIsWrittenToTheRuntimeFolderAndAgainWhenGone)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    CScopedEnv env("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QByteArray image = CResource::LoadData("SOUND", IDR_NEWEMAIL);
    const std::string strFile = CSound::ResourceFile(IDR_NEWEMAIL, CResource::LoadData("SOUND", IDR_NEWEMAIL));
    EXPECT_EQ(strFile, runtime.filePath(QStringLiteral("velmora/IDR_NEWEMAIL.wav")).toStdString());
    EXPECT_EQ(ReadAll(strFile), image);
    // Its folder is the program's own, private.
    EXPECT_EQ(QFile::permissions(runtime.filePath(QStringLiteral("velmora"))) & 0x0077, 0);

    // Removed meanwhile (the runtime folder is cleaned at logout): written again.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(strFile)));
    EXPECT_EQ(CSound::ResourceFile(IDR_NEWEMAIL, CResource::LoadData("SOUND", IDR_NEWEMAIL)), strFile);
    EXPECT_EQ(ReadAll(strFile), image);

    EXPECT_EQ(CSound::ResourceFile("NO_SUCH_SOUND", CResource::LoadData("SOUND", "NO_SUCH_SOUND")), "");
}

TEST(Sound, WithoutARuntimeFolderTheBuiltInSoundGoesToTheCache)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    CScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    CScopedEnv env("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    const std::string strFile = CSound::ResourceFile(IDR_NEWEMAIL, CResource::LoadData("SOUND", IDR_NEWEMAIL));
    EXPECT_EQ(strFile, cache.filePath(QStringLiteral("velmora/IDR_NEWEMAIL.wav")).toStdString());
    EXPECT_EQ(ReadAll(strFile), CResource::LoadData("SOUND", IDR_NEWEMAIL));

    // A folder that cannot be made gives no file, and no crash.
    QFile blocker(cache.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CScopedEnv blocked("XDG_CACHE_HOME", blocker.fileName().toLocal8Bit());
    ASSERT_TRUE(QFile::remove(QString::fromStdString(strFile)));
    EXPECT_EQ(CSound::ResourceFile(IDR_NEWEMAIL, CResource::LoadData("SOUND", IDR_NEWEMAIL)), "");
}
