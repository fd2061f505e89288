// The Run value "Velmora" as the XDG autostart entry velmora.desktop.
#include "fixtures/CTempStore.h"
#include "registry/CAutostartEntry.h"
#include "registry/CRegKey.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
// The desktop's own checker agrees, where it is installed (scripts/install-deps
// installs it).
void ExpectValidEntry(const std::string& strPath)
{
    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0)
        return;
    const std::string strCommand = "/usr/bin/desktop-file-validate '" + strPath + "'";
    EXPECT_EQ(std::system(strCommand.c_str()), 0) << strPath;
}

std::map<std::string, std::string> EntryKeys(const std::string& strText)
{
    std::map<std::string, std::string> mapKeys;
    std::size_t nStart = 0;
    while (nStart < strText.size())
    {
        std::size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        const std::string strLine = strText.substr(nStart, nEnd - nStart);
        const std::size_t nEquals = strLine.find('=');
        if (nEquals != std::string::npos)
            mapKeys[strLine.substr(0, nEquals)] = strLine.substr(nEquals + 1);
        nStart = nEnd + 1;
    }
    return mapKeys;
}
}

TEST(Autostart, WritingTheRunValueWritesAValidEntry)
{
    CTempStore store;
    CRegKey run;
    ASSERT_EQ(run.Create(CRegKey::RUN_KEY_PATH), ERROR_SUCCESS);
    ASSERT_EQ(run.SetString("Velmora", "\"/usr/bin/velmora\" -m"), ERROR_SUCCESS);

    const std::string strEntry = CTempStore::ReadFile(store.GetAutostartFile());
    EXPECT_EQ(strEntry.rfind("[Desktop Entry]\n", 0), 0u) << strEntry;
    const auto mapKeys = EntryKeys(strEntry);
    EXPECT_EQ(mapKeys.at("Type"), "Application");
    EXPECT_EQ(mapKeys.at("Name"), "Velmora");
    EXPECT_EQ(mapKeys.at("Icon"), "velmora");
    EXPECT_EQ(mapKeys.at("Exec"), "\"/usr/bin/velmora\" -m");

    std::string strText;
    EXPECT_EQ(run.QueryString("Velmora", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, "\"/usr/bin/velmora\" -m");
    std::string strName;
    EXPECT_EQ(run.EnumValue(0, strName), ERROR_SUCCESS);
    EXPECT_EQ(strName, "Velmora");

    ExpectValidEntry(store.GetAutostartFile());
}

TEST(Autostart, DeletingRemovesTheFileAndAbsenceReadsAsMissing)
{
    CTempStore store;
    CRegKey run;
    ASSERT_EQ(run.Open(CRegKey::RUN_KEY_PATH), ERROR_SUCCESS);  // the Run key always exists
    std::string strText;
    EXPECT_EQ(run.QueryString("Velmora", strText), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(run.DeleteValue("Velmora"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(run.SetString("Velmora", "\"/opt/v\" -m"), ERROR_SUCCESS);
    ASSERT_TRUE(std::filesystem::exists(store.GetAutostartFile()));
    EXPECT_EQ(run.DeleteValue("Velmora"), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(store.GetAutostartFile()));
    std::string strName;
    EXPECT_EQ(run.EnumValue(0, strName), ERROR_NO_MORE_ITEMS);
    // Only the product's own value lives there.
    EXPECT_EQ(run.SetString("Other", "x"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(run.QueryString("Other", strText), ERROR_FILE_NOT_FOUND);
}

TEST(Autostart, AwkwardProgramPathsSurviveTheExecQuoting)
{
    CTempStore store;
    struct
    {
        const char* pszPath;
        const char* pszExec;  // the Exec line as written in the file
    } const cases[] = {
        {"/usr/bin/velmora", "\"/usr/bin/velmora\" -m"},
        {"/home/a b/velmora", "\"/home/a b/velmora\" -m"},
        {"/opt/100%/velmora", "\"/opt/100%%/velmora\" -m"},
        {"/opt/$HOME/v", "\"/opt/\\\\$HOME/v\" -m"},
        {"/opt/back\\slash/v", "\"/opt/back\\\\\\\\slash/v\" -m"},
        {"/opt/say \"hi\"/v", "\"/opt/say \\\\\"hi\\\\\"/v\" -m"},
        {"/opt/`tick`/v", "\"/opt/\\\\`tick\\\\`/v\" -m"},
    };
    for (const auto& test : cases)
    {
        const std::string strCommand = "\"" + std::string(test.pszPath) + "\" -m";
        ASSERT_EQ(CAutostartEntry::Write(strCommand), ERROR_SUCCESS) << test.pszPath;
        std::string strRead;
        ASSERT_EQ(CAutostartEntry::Read(strRead), ERROR_SUCCESS);
        EXPECT_EQ(strRead, strCommand) << test.pszPath;
        EXPECT_EQ(CAutostartEntry::ArgsFromExec(EntryKeys(CTempStore::ReadFile(store.GetAutostartFile())).at("Exec")),
                  (std::vector<std::string>{test.pszPath, "-m"}))
            << test.pszPath;
        ExpectValidEntry(store.GetAutostartFile());
    }
}

TEST(Autostart, EntriesWrittenByOthersRead)
{
    CTempStore store;
    struct
    {
        const char* pszLabel;
        std::string strEntry;
        std::string strExpected;
    } const cases[] = {
        {"plain exec", "[Desktop Entry]\nType=Application\nExec=velmora -m\n", "\"velmora\" -m"},
        {"no exec", "[Desktop Entry]\nType=Application\nName=Velmora\n", ""},
        {"empty exec", "[Desktop Entry]\nExec=\n", ""},
        {"disabled", "[Desktop Entry]\nExec=\"/usr/bin/velmora\" -m\nHidden=true\n", ""},
        {"field code", "[Desktop Entry]\r\nExec=/usr/bin/velmora %U -m\r\n", "\"/usr/bin/velmora\" -m"},
        {"other group", "[Desktop Action x]\nExec=nope\n[Desktop Entry]\nExec=/bin/v\n", "\"/bin/v\""},
    };
    for (const auto& test : cases)
    {
        CTempStore::WriteFile(store.GetAutostartFile(), test.strEntry);
        std::string strRead = "unchanged";
        ASSERT_EQ(CAutostartEntry::Read(strRead), ERROR_SUCCESS) << test.pszLabel;
        EXPECT_EQ(strRead, test.strExpected) << test.pszLabel;
    }
}

TEST(Autostart, ProgramPathIsTheRunningProgram)
{
    const std::string strPath = CAutostartEntry::ProgramPath();
    ASSERT_FALSE(strPath.empty());
    EXPECT_EQ(strPath[0], '/');
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), strPath);
}
