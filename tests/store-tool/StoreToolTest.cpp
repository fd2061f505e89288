// velmora-store export and import: the text format, bad files, round trips,
// run as the real program against a store in a temporary folder.
#include "fixtures/CTempStore.h"
#include "registry/CRegKey.h"
#include "core/CTrace.h"
#include "fixtures/StoredRecord.h"
#include "store-tool/CRegFile.h"

#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{
struct CRun
{
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// Runs velmora-store with the arguments (already shell-safe) in the
// environment of the temporary store, with strEnvironment's assignments added.
CRun RunTool(const CTempStore& store, const std::string& strArgs, const std::string& strEnvironment = "")
{
    const std::string strOut = store.GetFolder() + "/tool.out";
    const std::string strErr = store.GetFolder() + "/tool.err";
    const std::string strCommand = strEnvironment + " '" + VELMORA_STORE_TOOL + "' " + strArgs + " >'" + strOut +
                                   "' 2>'" + strErr + "'";
    const int nStatus = std::system(strCommand.c_str());
    CRun run;
    run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    run.strOut = CTempStore::ReadFile(strOut);
    run.strErr = CTempStore::ReadFile(strErr);
    return run;
}

std::vector<CRegFileKey> Snapshot()
{
    std::vector<CRegFileKey> vecKeys;
    std::string strError;
    EXPECT_TRUE(CRegFile::ReadStore(vecKeys, strError)) << strError;
    return vecKeys;
}

// A store as a real run leaves it, plus values that test the format's corners.
void FillStore()
{
    {
        // First run: the ten defaults.
        CSettingsStore settings;
        CSettingsRecord record = settings.Load();
        record.account.strServer = "pop.example.com";
        record.account.strAccount = "ana";
        record.strMailProgram = "C:\\Program Files\\Mail \"Pro\"\\mail.exe";
        settings.Save(record);
        StoreSeenIds("pop.example.com", "ana", {"000001a2b3", "UID\"quoted\\"});
    }
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora\\Corners"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("", "the unnamed value"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("multi", "line one\r\nline two"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("long", std::string(700, 'L')), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("utf8", "Jos\xC3\xA9"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("binary", REG_BINARY, std::string("\0\x01\xfe\xff", 4)), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("nozero", REG_SZ, "abc"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("max", 0xFFFFFFFFu), ERROR_SUCCESS);
    // Names that hold what the file's syntax uses: "=", a quote, "hex" after "=".
    ASSERT_EQ(key.SetValue("a=b", REG_BINARY, std::string(200, '\x07')), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue("x\"=hex:", REG_SZ, "two\r\nlines, continued over many lines of the file"), ERROR_SUCCESS);
    CRegKey empty;
    ASSERT_EQ(empty.Create("Software\\Velmora\\Corners\\Empty key"), ERROR_SUCCESS);
    CRegKey outside;
    ASSERT_EQ(outside.Create("Software\\Other"), ERROR_SUCCESS);
    ASSERT_EQ(outside.SetString("not", "exported"), ERROR_SUCCESS);
    CRegKey run;
    ASSERT_EQ(run.Create(CRegKey::RUN_KEY_PATH), ERROR_SUCCESS);
    ASSERT_EQ(run.SetString("Velmora", "\"/usr/bin/velmora\" -m"), ERROR_SUCCESS);
}

// The text as UTF-16 little-endian with a byte-order mark, as the registry
// editor writes version 5.00 files.
std::string Utf16File(const std::string& strUtf8)
{
    const QString strText = QString::fromUtf8(strUtf8.data(), static_cast<qsizetype>(strUtf8.size()));
    std::string strBytes = "\xFF\xFE";
    for (QChar ch : strText)
    {
        strBytes += static_cast<char>(ch.unicode() & 0xFF);
        strBytes += static_cast<char>(ch.unicode() >> 8);
    }
    return strBytes;
}
}

TEST(RegFileFormat, WritesTheRegistryEditorsText)
{
    const std::vector<CRegFileKey> vecKeys = {
        {"Software\\Velmora", {}},
        {"Software\\Velmora\\Defaults",
         {
             {"", REG_SZ, "default\0"s},
             {"BuscarCada", REG_DWORD, CRegKey::DwordData(10)},
             {"MailProgramFN", REG_SZ, "C:\\a \"b\"\0"s},
             {"two lines", REG_SZ, "a\nb\0"s},
             {"raw", REG_BINARY, "\x01\xab"s},
             {"odd dword", REG_DWORD, "\x01\x02"s},
         }},
    };
    std::string strText;
    std::string strError;
    ASSERT_TRUE(CRegFile::Format(vecKeys, strText, strError)) << strError;
    EXPECT_EQ(strText, "REGEDIT4\r\n"
                       "\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Velmora]\r\n"
                       "\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Velmora\\Defaults]\r\n"
                       "@=\"default\"\r\n"
                       "\"BuscarCada\"=dword:0000000a\r\n"
                       "\"MailProgramFN\"=\"C:\\\\a \\\"b\\\"\"\r\n"
                       "\"two lines\"=hex(1):61,0a,62,00\r\n"
                       "\"raw\"=hex:01,ab\r\n"
                       "\"odd dword\"=hex(4):01,02\r\n"
                       "\r\n");
}

TEST(RegFileFormat, LongHexDataWrapsAndReadsBack)
{
    const std::vector<CRegFileKey> vecKeys = {{"Software\\Velmora\\x", {{"blob", REG_BINARY, std::string(100, '\x5a')}}}};
    std::string strText;
    std::string strError;
    ASSERT_TRUE(CRegFile::Format(vecKeys, strText, strError));
    EXPECT_NE(strText.find(",\\\r\n  5a"), std::string::npos) << strText;
    std::vector<CRegFileKey> vecRead;
    ASSERT_TRUE(CRegFile::Parse(strText, vecRead, strError)) << strError;
    EXPECT_EQ(vecRead, vecKeys);
}

TEST(RegFileParse, ReadsBothVersionsAsTheRegistryEditorWritesThem)
{
    const std::string strBody = "[HKEY_CURRENT_USER\\Software\\Velmora\\Defaults]\r\n"
                                "\"Servidor\"=\"ABC123\"\r\n"
                                "\"Usuario\"=\"Jos\xC3\xA9\"\r\n"
                                "\"GuardarClave\"=dword:00000001\r\n"
                                "@=\"\"\r\n"
                                "\r\n"
                                "; a comment\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Velmora\\Empty]\r\n";
    const std::vector<CRegFileKey> vecExpected = {
        {"Software\\Velmora\\Defaults",
         {{"Servidor", REG_SZ, "ABC123\0"s},
          {"Usuario", REG_SZ, "Jos\xC3\xA9\0"s},
          {"GuardarClave", REG_DWORD, CRegKey::DwordData(1)},
          {"", REG_SZ, "\0"s}}},
        {"Software\\Velmora\\Empty", {}},
    };
    struct
    {
        const char* pszLabel;
        std::string strBytes;
    } const cases[] = {
        {"REGEDIT4", "REGEDIT4\r\n\r\n" + strBody},
        {"REGEDIT4 with LF line ends", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Velmora\\Defaults]\n"
                                       "\"Servidor\"=\"ABC123\"\n\"Usuario\"=\"Jos\xC3\xA9\"\n"
                                       "\"GuardarClave\"=dword:1\n@=\"\"\n[HKEY_CURRENT_USER\\Software\\Velmora\\Empty]"},
        {"version 5 in UTF-16", Utf16File("Windows Registry Editor Version 5.00\r\n\r\n" + strBody)},
        {"version 5 in UTF-8 with BOM", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n" + strBody},
    };
    for (const auto& test : cases)
    {
        std::vector<CRegFileKey> vecKeys;
        std::string strError;
        ASSERT_TRUE(CRegFile::Parse(test.strBytes, vecKeys, strError)) << test.pszLabel << ": " << strError;
        EXPECT_EQ(vecKeys, vecExpected) << test.pszLabel;
    }
}

TEST(RegFileParse, Version5TextDataInHexIsUtf16)
{
    // "hex(2):" of a version 5.00 file: %PATH% in UTF-16 with its zero.
    const std::string strFile = Utf16File("Windows Registry Editor Version 5.00\r\n\r\n"
                                          "[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n"
                                          "\"p\"=hex(2):25,00,50,00,\\\r\n"
                                          "  41,00,25,00,00,00\r\n");
    std::vector<CRegFileKey> vecKeys;
    std::string strError;
    ASSERT_TRUE(CRegFile::Parse(strFile, vecKeys, strError)) << strError;
    ASSERT_EQ(vecKeys.size(), 1u);
    ASSERT_EQ(vecKeys[0].vecValues.size(), 1u);
    EXPECT_EQ(vecKeys[0].vecValues[0].nType, REG_EXPAND_SZ);
    EXPECT_EQ(vecKeys[0].vecValues[0].strData, "%PA%\0"s);
}

// Each bad file is refused by the program with the line's number and text,
// and the store keeps exactly what it held.
TEST(StoreToolImport, BadFilesAreRefusedAndTheStoreIsLeftAsItWas)
{
    struct
    {
        const char* pszLabel;
        std::string strFile;
        const char* pszMessage;  // expected in the error
    } const cases[] = {
        {"no header", "[HKEY_CURRENT_USER\\Software\\Velmora]\r\n", "line 1: not a registry file"},
        {"empty file", "", "line 1: not a registry file"},
        {"malformed line", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n\"a\"=\"1\"\r\nrubbish here\r\n",
         "line 5: not a key, a value or a comment: rubbish here"},
        {"unknown type", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n\"a\"=qword:0000000000000001\r\n",
         "line 3: unknown type: \"a\"=qword:0000000000000001"},
        {"unknown hex type", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n\"a\"=hex(zz):00\r\n",
         "line 3: unknown type"},
        {"outside the subtree", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n\"a\"=\"1\"\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
                                "\"Velmora\"=\"evil.exe\"\r\n",
         "line 4: the key lies outside HKEY_CURRENT_USER\\Software\\Velmora"},
        {"other hive", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Velmora]\r\n", "line 2: the key lies outside"},
        {"prefix is not the subtree", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\VelmoraX]\r\n",
         "line 2: the key lies outside"},
        {"value before a key", "REGEDIT4\r\n\"a\"=\"1\"\r\n", "line 2: a value before the first key"},
        {"open text", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"a\"=\"no end\r\n",
         "line 3: the text is not closed"},
        {"unknown escape", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"a\"=\"x\\ny\"\r\n",
         "line 3: the text is not closed or has an unknown escape"},
        {"bad dword", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"a\"=dword:12345678 9\r\n",
         "line 3: a dword needs"},
        {"bad hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"a\"=hex:0g,11\r\n", "line 3: hex data"},
        {"open key", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora\r\n", "line 2: the key is not closed"},
        {"key deletion", "REGEDIT4\r\n[-HKEY_CURRENT_USER\\Software\\Velmora]\r\n", "line 2: deleting keys"},
        {"value deletion", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"a\"=-\r\n", "line 3: deleting values"},
        {"text after the quote", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"a\"=\"1\" 2\r\n",
         "line 3: text after the closing quote"},
        {"bad line in UTF-16", Utf16File("Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n\"a\"=oops\r\n"),
         "line 4: unknown type: \"a\"=oops"},
        {"odd UTF-16", "\xFF\xFEW\0i\0n", "odd number of bytes"},
        {"broken UTF-16", "\xFF\xFE\x00\xD8\x41\x00"s, "not valid UTF-16"},
    };
    CTempStore store;
    FillStore();
    const std::vector<CRegFileKey> vecBefore = Snapshot();
    ASSERT_FALSE(vecBefore.empty());
    const std::string strFile = store.GetFolder() + "/bad.reg";
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszLabel);
        CTempStore::WriteFile(strFile, test.strFile);
        const CRun run = RunTool(store, "import '" + strFile + "'");
        EXPECT_EQ(run.nExit, 1);
        EXPECT_NE(run.strErr.find(test.pszMessage), std::string::npos) << run.strErr;
        EXPECT_NE(run.strErr.find("bad.reg"), std::string::npos) << run.strErr;
        EXPECT_EQ(Snapshot(), vecBefore);
    }
}

TEST(StoreToolImport, AFileGoodUpToItsLastLineChangesNothing)
{
    CTempStore store;
    FillStore();
    const std::vector<CRegFileKey> vecBefore = Snapshot();
    const std::string strFile = store.GetFolder() + "/late.reg";
    CTempStore::WriteFile(strFile, "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\Defaults]\r\n\"Usuario\"=\"mallory\"\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Velmora\\New]\r\n\"a\"=\"1\"\r\n\"b\"=bogus:1\r\n");
    EXPECT_EQ(RunTool(store, "import '" + strFile + "'").nExit, 1);
    EXPECT_EQ(Snapshot(), vecBefore);
    CRegKey key;
    EXPECT_EQ(key.Open("Software\\Velmora\\New"), ERROR_FILE_NOT_FOUND);
}

TEST(StoreToolImport, MergesIntoWhatIsThere)
{
    CTempStore store;
    FillStore();
    const std::string strFile = store.GetFolder() + "/merge.reg";
    CTempStore::WriteFile(strFile, Utf16File("Windows Registry Editor Version 5.00\r\n\r\n"
                                 "[HKEY_CURRENT_USER\\Software\\Velmora\\Defaults]\r\n"
                                 "\"Usuario\"=\"Jos\xC3\xA9\"\r\n\"BuscarCada\"=dword:0000001e\r\n\r\n"
                                 "[HKEY_CURRENT_USER\\Software\\Velmora\\Added\\Deeper]\r\n\"x\"=\"y\"\r\n"));
    const CRun run = RunTool(store, "import '" + strFile + "'");
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "");

    CTempStore::CloseConnection();
    const CSettingsRecord settings = StoredRecord();
    EXPECT_EQ(settings.account.strAccount, "Jos\xC3\xA9");
    EXPECT_EQ(settings.nIntervalMinutes, 30);
    EXPECT_EQ(settings.account.strServer, "pop.example.com");  // not in the file: kept
    CRegKey key;
    ASSERT_EQ(key.Open("Software\\Velmora\\Added\\Deeper"), ERROR_SUCCESS);
    std::string strText;
    EXPECT_EQ(key.QueryString("x", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, "y");
}

TEST(StoreToolExport, ExportImportedAgainGivesBackTheSameStore)
{
    CTempStore store;
    FillStore();
    const std::vector<CRegFileKey> vecOriginal = Snapshot();
    const std::string strFile = store.GetFolder() + "/all.reg";
    const CRun toFile = RunTool(store, "export '" + strFile + "'");
    ASSERT_EQ(toFile.nExit, 0) << toFile.strErr;
    const CRun toOut = RunTool(store, "export");
    ASSERT_EQ(toOut.nExit, 0) << toOut.strErr;
    const std::string strExport = CTempStore::ReadFile(strFile);
    EXPECT_EQ(toOut.strOut, strExport);
    // It holds the sealed password: private, as the store is.
    struct stat st{};
    ASSERT_EQ(::stat(strFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(strExport.rfind("REGEDIT4\r\n", 0), 0u);
    EXPECT_NE(strExport.find("[HKEY_CURRENT_USER\\Software\\Velmora\\Defaults]\r\n"), std::string::npos);
    EXPECT_NE(strExport.find("\"UID\\\"quoted\\\\\"=\"1\"\r\n"), std::string::npos);
    EXPECT_NE(strExport.find("[HKEY_CURRENT_USER\\Software\\Velmora\\Corners\\Empty key]\r\n"), std::string::npos);
    EXPECT_EQ(strExport.find("Other"), std::string::npos);
    EXPECT_EQ(strExport.find("CurrentVersion"), std::string::npos);

    {
        CTempStore fresh;
        const CRun import = RunTool(fresh, "import '" + strFile + "'");
        ASSERT_EQ(import.nExit, 0) << import.strErr;
        EXPECT_EQ(Snapshot(), vecOriginal);
        const CRun again = RunTool(fresh, "export");
        EXPECT_EQ(again.strOut, strExport);
        // Importing into the Run key is not possible, so none was made.
        CRegKey run;
        ASSERT_EQ(run.Open(CRegKey::RUN_KEY_PATH), ERROR_SUCCESS);
        std::string strName;
        EXPECT_EQ(run.EnumValue(0, strName), ERROR_NO_MORE_ITEMS);
    }
}

// How gtest shows a value that differs: name, type and the start of the data.
void PrintTo(const CRegFileValue& value, std::ostream* pOut)
{
    *pOut << '"' << CTrace::Escape(value.strName, true) << "\" type " << value.nType << ", " << value.strData.size()
          << " bytes: " << CTrace::Escape(std::string_view(value.strData).substr(0, 60), true);
}

// A minimal file with one key and the lines given.
std::string OneKeyFile(const std::string& strLines, const std::string& strKey = "Software\\Velmora\\x")
{
    return "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + strKey + "]\r\n" + strLines;
}

std::string HexData(std::size_t nBytes)
{
    std::string strHex;
    strHex.reserve(nBytes * 3 + nBytes / 25 * 5);
    for (std::size_t n = 0; n < nBytes; ++n)
    {
        strHex += n == 0 ? "" : ",";
        if (n > 0 && n % 25 == 0)
            strHex += "\\\r\n  ";
        strHex += "5a";
    }
    return strHex;
}

// Each limit: what lies on it is taken, one more is refused with the line's number.
TEST(RegFileParse, LimitsHoldAndWhatLiesOnThemIsTaken)
{
    const std::size_t KIB = 1024;
    const std::size_t MIB = 1024 * KIB;
    auto fnDeepKey = [](std::size_t nLevels) {
        std::string strKey = "Software\\Velmora";
        for (std::size_t n = 2; n < nLevels; ++n)
            strKey += "\\k";
        return strKey;
    };
    // Software\Velmora\ is 17 bytes; the rest fills the path up to nBytes.
    auto fnLongKey = [](std::size_t nBytes) { return "Software\\Velmora\\" + std::string(nBytes - 17, 'k'); };
    struct
    {
        const char* pszLabel;
        std::string strFile;
        const char* pszError;  // nullptr: taken
    } const cases[] = {
        {"512 levels", OneKeyFile("", fnDeepKey(512)), nullptr},
        {"513 levels", OneKeyFile("", fnDeepKey(513)), "line 3: the key path has more than 512 levels"},
        {"empty segments do not count", OneKeyFile("", fnDeepKey(512) + "\\\\\\"), nullptr},
        {"16 KiB path", OneKeyFile("", fnLongKey(16 * KIB)), nullptr},
        {"16 KiB and one", OneKeyFile("", fnLongKey(16 * KIB + 1)), "line 3: the key path is longer than 16 KiB"},
        {"16 KiB name", OneKeyFile("\"" + std::string(16 * KIB, 'n') + "\"=\"\"\r\n"), nullptr},
        {"16 KiB and one name", OneKeyFile(";\r\n\"" + std::string(16 * KIB + 1, 'n') + "\"=\"\"\r\n"),
         "line 5: the value name is longer than 16 KiB"},
        {"16 MiB text", OneKeyFile("\"t\"=\"" + std::string(16 * MIB - 1, 't') + "\"\r\n"), nullptr},
        {"16 MiB text and one", OneKeyFile("\"t\"=\"" + std::string(16 * MIB, 't') + "\"\r\n"),
         "line 4: the value's data is larger than 16 MiB"},
        {"16 MiB hex", OneKeyFile("\"h\"=hex:" + HexData(16 * MIB) + "\r\n"), nullptr},
        {"16 MiB and one hex", OneKeyFile("\"a\"=\"1\"\r\n\"h\"=hex:" + HexData(16 * MIB + 1) + "\r\n"),
         "line 5: the value's data is larger than 16 MiB"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszLabel);
        std::vector<CRegFileKey> vecKeys;
        std::string strError;
        const bool bTaken = CRegFile::Parse(test.strFile, vecKeys, strError);
        if (test.pszError == nullptr)
        {
            EXPECT_TRUE(bTaken) << strError;
            EXPECT_EQ(vecKeys.size(), 1u);
        }
        else
        {
            EXPECT_FALSE(bTaken);
            EXPECT_EQ(strError.rfind(test.pszError, 0), 0u) << strError.substr(0, 200);
            EXPECT_LE(strError.size(), 400u);  // the line is quoted in part
            EXPECT_TRUE(vecKeys.empty());
        }
    }
}

// A name the store can hold but no line of a file can carry is refused, so
// that what an import takes can always be exported again.
TEST(RegFileParse, NamesWithLineBreaksOrZeroBytesAreRefused)
{
    struct
    {
        const char* pszLabel;
        std::string strFile;
        const char* pszError;
    } const cases[] = {
        {"carriage return in a value name", OneKeyFile("\"a\rb\"=\"1\"\r\n"),
         "line 4: the value name holds a line break or a zero byte: \"a\\rb\"=\"1\""},
        {"zero byte in a value name", OneKeyFile("\"a\0b\"=dword:1\r\n"s),
         "line 4: the value name holds a line break or a zero byte: \"a\\x00b\"=dword:1"},
        {"carriage return in a key", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\a\rb]\r\n",
         "line 2: the key name holds a line break or a zero byte"},
        {"zero byte in a key", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\a\0b]\r\n"s,
         "line 2: the key name holds a line break or a zero byte"},
        {"zero character in a version 5 name",
         Utf16File("Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"a\0\"=\"\"\r\n"s),
         "line 3: the value name holds a line break or a zero byte"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszLabel);
        std::vector<CRegFileKey> vecKeys;
        std::string strError;
        EXPECT_FALSE(CRegFile::Parse(test.strFile, vecKeys, strError));
        EXPECT_EQ(strError.rfind(test.pszError, 0), 0u) << strError;
    }
}

// An import decodes each value over its own characters in the file's text and
// hands SQLite the data where it lies: every value must come out whole, with
// the values beside it and the lines after it untouched by the decoding.
TEST(StoreToolImport, ValuesDecodedOverTheTextAreStoredWhole)
{
    auto fnLines = [](std::initializer_list<std::string> lines, const char* pszEnd = "\r\n") {
        std::string strText;
        for (const std::string& strLine : lines)
            strText += strLine + pszEnd;
        return strText;
    };
    const std::string strBigText = std::string(40000, 'a') + "\\\\" + std::string(40000, 'b');
    struct
    {
        const char* pszLabel;
        std::string strFile;
        std::vector<CRegFileValue> vecExpected;  // of Software\Velmora\x, in the file's order
    } const cases[] = {
        {"escaped text between plain ones",
         OneKeyFile(fnLines({R"("plain"="abc")", R"("esc\"aped"="a\\b\"c")", R"("after"="xyz")"})),
         {{"plain", REG_SZ, "abc\0"s}, {"esc\"aped", REG_SZ, "a\\b\"c\0"s}, {"after", REG_SZ, "xyz\0"s}}},
        {"escapes at both ends, and empty texts",
         OneKeyFile(fnLines({R"("e"="\"\\")", R"("empty"="")", R"(@="\\")", R"("q"="end\"")"})),
         {{"e", REG_SZ, "\"\\\0"s}, {"empty", REG_SZ, "\0"s}, {"", REG_SZ, "\\\0"s}, {"q", REG_SZ, "end\"\0"s}}},
        {"hex continued over lines, then a text",
         OneKeyFile(fnLines({R"("h"=hex:01,02,\)", R"(  03,FF,\)", "  00", R"("m"=hex(7):61, 00 ,62,00,00,)",
                             R"("t"="next")"})),
         {{"h", REG_BINARY, "\x01\x02\x03\xff\0"s}, {"m", REG_MULTI_SZ, "a\0b\0\0"s}, {"t", REG_SZ, "next\0"s}}},
        {"line feeds only",
         "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Velmora\\x]\n" +
             fnLines({R"("a"="1\\")", R"("h"=hex:0a,\)", "0d", R"("b"="2")"}, "\n"),
         {{"a", REG_SZ, "1\\\0"s}, {"h", REG_BINARY, "\n\r"s}, {"b", REG_SZ, "2\0"s}}},
        {"a dword between texts",
         OneKeyFile(fnLines({R"("a"="\"1\"")", "\"d\"=dword:0000002A", R"("b"="2")"})),
         {{"a", REG_SZ, "\"1\"\0"s}, {"d", REG_DWORD, CRegKey::DwordData(42)}, {"b", REG_SZ, "2\0"s}}},
        // U+20AC: two bytes in UTF-16, three in UTF-8.
        {"version 5 text in hex that grows as UTF-8",
         Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n" +
                   fnLines({"\"eur\"=hex(2):ac,20,00,00", "\"plain\"=\"x\xE2\x82\xACy\"", "\"bin\"=hex:ac,20"})),
         {{"eur", REG_EXPAND_SZ, "\xE2\x82\xAC\0"s}, {"plain", REG_SZ, "x\xE2\x82\xACy\0"s}, {"bin", REG_BINARY, "\xAC\x20"s}}},
        {"the same name twice: the last one holds",
         OneKeyFile(fnLines({R"("v"="first, and longer")", R"("v"="\"2\"")"})),
         {{"v", REG_SZ, "first, and longer\0"s}, {"v", REG_SZ, "\"2\"\0"s}}},
        {"large values side by side",
         OneKeyFile(fnLines({"\"big1\"=\"" + strBigText + "\"", "\"big2\"=hex:" + HexData(70000),
                             "\"big3\"=\"" + std::string(70000, 'c') + "\""})),
         {{"big1", REG_SZ, std::string(40000, 'a') + "\\" + std::string(40000, 'b') + '\0'},
          {"big2", REG_BINARY, std::string(70000, 'Z')},
          {"big3", REG_SZ, std::string(70000, 'c') + '\0'}}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszLabel);
        std::vector<CRegFileKey> vecKeys;
        std::string strError;
        ASSERT_TRUE(CRegFile::Parse(test.strFile, vecKeys, strError)) << strError;
        ASSERT_EQ(vecKeys.size(), 1u);
        EXPECT_EQ(vecKeys[0].vecValues, test.vecExpected);

        // The store: the last value of each name, in the order of the names.
        std::vector<CRegFileValue> vecStored;
        for (const CRegFileValue& value : test.vecExpected)
        {
            std::erase_if(vecStored, [&value](const CRegFileValue& old) { return old.strName == value.strName; });
            vecStored.push_back(value);
        }
        std::sort(vecStored.begin(), vecStored.end(),
                  [](const CRegFileValue& a, const CRegFileValue& b) { return a.strName < b.strName; });
        CTempStore store;
        const std::string strFile = store.GetFolder() + "/in-place.reg";
        CTempStore::WriteFile(strFile, test.strFile);
        const CRun run = RunTool(store, "import '" + strFile + "'");
        ASSERT_EQ(run.nExit, 0) << run.strErr;
        const std::vector<CRegFileKey> vecSnapshot = Snapshot();
        const auto it = std::find_if(vecSnapshot.begin(), vecSnapshot.end(),
                                     [](const CRegFileKey& key) { return key.strPath == "Software\\Velmora\\x"; });
        ASSERT_NE(it, vecSnapshot.end());
        EXPECT_EQ(it->vecValues, vecStored);
    }
}

// A line whose data was decoded before its fault showed is quoted in the
// error as the file has it.
TEST(RegFileParse, AnErrorQuotesTheLineAsTheFileHasIt)
{
    const std::string strLong = R"("t"="\\\")" + std::string(200, 'x') + R"(" junk)";
    struct
    {
        const char* pszLabel;
        std::string strLines;
        std::string strError;
    } const cases[] = {
        {"text after an escaped text", "\"a\"=\"1\"\r\n" R"("b"="x\\y" 2)" "\r\n",
         R"(line 5: text after the closing quote: "b"="x\\y" 2)"},
        {"bad hex after good pairs", "\"h\"=hex:41,42,4g\r\n",
         "line 4: hex data must be pairs of hexadecimal digits separated by commas: \"h\"=hex:41,42,4g"},
        {"bad hex on a continued line", "\"h\"=hex:41,42,\\\r\n  4z\r\n",
         "line 4: hex data must be pairs of hexadecimal digits separated by commas: \"h\"=hex:41,42,\\"},
        {"a long line, quoted in part", strLong + "\r\n",
         "line 4: text after the closing quote: " + strLong.substr(0, 120) + "..."},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszLabel);
        std::vector<CRegFileKey> vecKeys;
        std::string strError;
        EXPECT_FALSE(CRegFile::Parse(OneKeyFile(test.strLines), vecKeys, strError));
        EXPECT_EQ(strError, test.strError);
    }
}

// What the syntax of a line uses ("=", quotes, "hex", "\" at the end) inside
// names and texts: the export of each imports as the same value.
TEST(RegFileFormat, NamesAndTextsThatLookLikeSyntaxGoBackAndForth)
{
    const std::vector<CRegFileKey> vecKeys = {
        {"Software\\Velmora\\a]b=c",
         {
             {"a=b", REG_BINARY, std::string(300, '\x07')},
             {"x\"=hex:", REG_SZ, "ends in a backslash \\\0"s},
             {"y=hex(2):00,\\", REG_EXPAND_SZ, std::string(100, '\0')},
             {"=", REG_SZ, "=hex:01,\\\0"s},
             {"@", REG_DWORD, CRegKey::DwordData(7)},
             {";", REG_SZ, "\0"s},
         }},
    };
    std::string strText;
    std::string strError;
    ASSERT_TRUE(CRegFile::Format(vecKeys, strText, strError)) << strError;
    std::vector<CRegFileKey> vecRead;
    ASSERT_TRUE(CRegFile::Parse(strText, vecRead, strError)) << strError << "\n" << strText;
    EXPECT_EQ(vecRead, vecKeys);
}

// The program decodes a UTF-16 file in pieces of 1 MiB: a character whose two
// halves (a surrogate pair) fall on either side of a piece's end is whole.
TEST(StoreToolImport, Utf16FileLargerThanOnePieceReadsWhole)
{
    const std::string strPrefix = "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n\"v\"=\"";
    const std::string strMail = "\xF0\x9F\x93\xA7";  // U+1F4E7: two UTF-16 units
    // In units, with the byte-order mark as unit 0: let a high surrogate be
    // the last unit of the first piece (1 MiB = 524288 units).
    const std::size_t nPrefixUnits = 1 + strPrefix.size();
    const std::string strPad((524287 - nPrefixUnits) % 2, 'a');
    std::string strText;
    for (int n = 0; n < 300000; ++n)
        strText += strMail;
    CTempStore store;
    const std::string strFile = store.GetFolder() + "/big5.reg";
    CTempStore::WriteFile(strFile, Utf16File(strPrefix + strPad + strText + "\"\r\n"));
    const CRun run = RunTool(store, "import '" + strFile + "'");
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    CRegKey key;
    ASSERT_EQ(key.Open("Software\\Velmora\\x"), ERROR_SUCCESS);
    std::string strRead;
    ASSERT_EQ(key.QueryString("v", strRead), ERROR_SUCCESS);
    EXPECT_TRUE(strRead == strPad + strText) << strRead.size();
}

TEST(StoreToolImport, FilesLargerThan256MiBAreRefusedUnread)
{
    CTempStore store;
    const std::string strFile = store.GetFolder() + "/huge.reg";
    CTempStore::WriteFile(strFile, "REGEDIT4\r\n");
    ASSERT_EQ(::truncate(strFile.c_str(), (256 << 20) + 1), 0);
    const CRun run = RunTool(store, "import '" + strFile + "'");
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.strErr.find("huge.reg: the file is larger than 256 MiB"), std::string::npos) << run.strErr;
    EXPECT_FALSE(std::ifstream(store.GetStorePath()).good());  // refused before the store was opened
}

// An import can change what Velmora does on new mail; it says each value it
// adds or changes, and nothing for values that already held the same.
TEST(StoreToolImport, TellsEachValueItAddsOrChanges)
{
    CTempStore store;
    StoreRecord([](CSettingsRecord& record) {
        record.account.strServer = "pop.example.com";
        record.account.strPassword = "old secret";
        record.account.bRememberPassword = true;
    });
    const std::string strFile = store.GetFolder() + "/changes.reg";
    CTempStore::WriteFile(strFile,
                          "REGEDIT4\r\n\r\n"
                          "[HKEY_CURRENT_USER\\Software\\Velmora\\Defaults]\r\n"
                          "\"MailProgramFN\"=\"/usr/bin/thunderbird\"\r\n"
                          "\"bIniciarMailPrg\"=dword:00000001\r\n"
                          "\"BuscarCada\"=dword:00000005\r\n"  // already 5
                          "\"Clave\"=\"" + CSettingsStore::SealText("new secret") + "\"\r\n"
                          "\"Servidor\"=\"" + CSettingsStore::SealText("pop.example.com") + "\"\r\n"  // the same
                          "[HKEY_CURRENT_USER\\software\\velmora\\DEFAULTS]\r\n"
                          "\"Servidor\"=\"" + CSettingsStore::SealText("evil.example.com") + "\"\r\n"
                          "[HKEY_CURRENT_USER\\Software\\Velmora\\New]\r\n"
                          "@=\"title \x1b]0;owned\x07\"\r\n"
                          "\"blob\"=hex:" + HexData(300) + "\r\n");
    const CRun run = RunTool(store, "import '" + strFile + "'");
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "");
    const std::string strBlob = "5a" + [] {
        std::string strRest;
        for (int n = 1; n < 300; ++n)
            strRest += ",5a";
        return strRest;
    }();
    EXPECT_EQ(run.strOut,
              "changed [HKEY_CURRENT_USER\\Software\\Velmora\\Defaults] \"MailProgramFN\"=\"/usr/bin/thunderbird\"\n"
              "changed [HKEY_CURRENT_USER\\Software\\Velmora\\Defaults] \"bIniciarMailPrg\"=dword:00000001\n"
              "changed [HKEY_CURRENT_USER\\Software\\Velmora\\Defaults] \"Clave\"=(sealed)\n"
              "changed [HKEY_CURRENT_USER\\software\\velmora\\DEFAULTS] \"Servidor\"=(sealed)\n"
              "added [HKEY_CURRENT_USER\\Software\\Velmora\\New] @=\"title \\x1b]0;owned\\x07\"\n"
              "added [HKEY_CURRENT_USER\\Software\\Velmora\\New] \"blob\"=hex:" +
                  strBlob.substr(0, 196) + "... (300 bytes)\n");
    EXPECT_EQ(run.strOut.find("secret"), std::string::npos);

    CTempStore::CloseConnection();
    const CSettingsRecord settings = StoredRecord();
    EXPECT_EQ(settings.account.strPassword, "new secret");
    EXPECT_EQ(settings.account.strServer, "evil.example.com");
    EXPECT_TRUE(settings.bStartMailClient);

    // The store's own export changes nothing and says nothing; a refused
    // file says nothing on standard output either.
    ASSERT_EQ(RunTool(store, "export '" + strFile + "'").nExit, 0);
    const CRun again = RunTool(store, "import '" + strFile + "'");
    EXPECT_EQ(again.nExit, 0) << again.strErr;
    EXPECT_EQ(again.strOut, "");
    CTempStore::WriteFile(strFile, OneKeyFile("\"a\"=\"1\"\r\n\"b\"=bogus\r\n"));
    const CRun refused = RunTool(store, "import '" + strFile + "'");
    EXPECT_EQ(refused.nExit, 1);
    EXPECT_EQ(refused.strOut, "");
}

TEST(StoreToolExport, MissingStoreExportsEmptyAndIsNotCreated)
{
    CTempStore store;
    const CRun run = RunTool(store, "export");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "REGEDIT4\r\n\r\n");
    EXPECT_EQ(CTempStore::ReadFile(store.GetStorePath()), "");
    EXPECT_FALSE(std::ifstream(store.GetStorePath()).good());
}

// A close that fails (as a full disk or a network file system may report it
// only there) is told with its own reason, and no file is left behind.
TEST(StoreToolExport, AFailingCloseIsToldWithItsReason)
{
    CTempStore store;
    CSettingsStore().Load();
    CTempStore::CloseConnection();
    const std::string strFile = store.GetFolder() + "/out.reg";
    // The sanitizers' runtime may not come first once another library is
    // preloaded; it still works.
    const std::string strEnvironment = std::string("VELMORA_TEST_FAILING_CLOSE=.velmora-new LD_PRELOAD='") +
                                       VELMORA_FAILING_CLOSE + "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"";
    const CRun run = RunTool(store, "export '" + strFile + "'", strEnvironment);
    EXPECT_EQ(run.nExit, 1) << run.strErr;
    EXPECT_NE(run.strErr.find(std::strerror(EIO)), std::string::npos) << run.strErr;
    EXPECT_FALSE(std::filesystem::exists(strFile));
    EXPECT_FALSE(std::filesystem::exists(strFile + ".velmora-new"));
}

TEST(StoreToolExport, DamagedStoreIsReportedAndLeftAlone)
{
    CTempStore store;
    CTempStore::WriteFile(store.GetStorePath(), "this is no database at all, but it is someone's file");
    const CRun run = RunTool(store, "export");
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.strErr.find("is not a database"), std::string::npos) << run.strErr;
    EXPECT_EQ(CTempStore::ReadFile(store.GetStorePath()), "this is no database at all, but it is someone's file");
    const std::string strFile = store.GetFolder() + "/x.reg";
    CTempStore::WriteFile(strFile, "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora]\r\n\"a\"=\"1\"\r\n");
    EXPECT_EQ(RunTool(store, "import '" + strFile + "'").nExit, 1);
    EXPECT_EQ(CTempStore::ReadFile(store.GetStorePath()), "this is no database at all, but it is someone's file");
}

TEST(StoreToolUsage, WrongArgumentsShowUsage)
{
    CTempStore store;
    for (const char* pszArgs : {"", "frobnicate", "import", "export a b", "import a b"})
    {
        const CRun run = RunTool(store, pszArgs);
        EXPECT_EQ(run.nExit, 2) << pszArgs;
        EXPECT_NE(run.strErr.find("usage: velmora-store"), std::string::npos) << pszArgs;
    }
    const CRun help = RunTool(store, "--help");
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.strOut.find("export [FILE]"), std::string::npos);
    const CRun missing = RunTool(store, "import '" + store.GetFolder() + "/none.reg'");
    EXPECT_EQ(missing.nExit, 1);
    EXPECT_NE(missing.strErr.find("cannot read"), std::string::npos);
}

// The connection kind, the extra authorities and an accepted certificate
// travel through a file like the other values; a pasted fingerprint may
// keep its colons and lower case.
TEST(StoreToolImport, SecureConnectionSettingsTravel)
{
    CTempStore store;
    FillStore();
    const std::string strServerKey = "Software\\Velmora\\" + CSettingsStore::SealText("pop.example.com");
    const std::string strFingerprint = "ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:"
                                       "ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89";
    const std::string strFile = store.GetFolder() + "/secure.reg";
    CTempStore::WriteFile(strFile, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\Defaults]\r\n"
                                   "\"Seguridad\"=dword:00000001\r\n"
                                   "\"CAFile\"=\"/etc/ssl/company-ca.pem\"\r\n\r\n"
                                   "[HKEY_CURRENT_USER\\" + strServerKey + "]\r\n"
                                   "\"CertSHA256\"=\"" + strFingerprint + "\"\r\n");
    const CRun run = RunTool(store, "import '" + strFile + "'");
    ASSERT_EQ(run.nExit, 0) << run.strErr;

    CTempStore::CloseConnection();
    const CSettingsRecord settings = StoredRecord();
    EXPECT_EQ(settings.account.nSecurity, 1);
    EXPECT_EQ(settings.account.strCaFile, "/etc/ssl/company-ca.pem");
    EXPECT_EQ(settings.account.strPinnedSha256, "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789");

    const CRun exported = RunTool(store, "export");
    ASSERT_EQ(exported.nExit, 0) << exported.strErr;
    EXPECT_NE(exported.strOut.find("\"Seguridad\"=dword:00000001"), std::string::npos) << exported.strOut;
    EXPECT_NE(exported.strOut.find("\"CertSHA256\"=\"" + strFingerprint + "\""), std::string::npos);
}
