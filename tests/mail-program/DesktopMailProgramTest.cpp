// The desktop's default mail program: which entry the associations name, in
// the order of the XDG folders; which entries count as installed; the Exec
// line made into a program and its arguments without a shell; the start.
#include "desktop/CDesktopMailProgram.h"

#include "fixtures/CDesktopFolders.h"
#include "fixtures/CTempStore.h"

#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace
{
// One row of the Exec table. The name becomes the last part of the test's name, so it has to be
// unique in the table and made of letters, digits or underscores.
struct CExecCase
{
    const char* pszName;
    const char* pszExec;
    // std::nullopt means the whole line is refused, which is a different answer from a list of
    // arguments: an unclosed quote, an unknown code, or nothing left to run.
    std::optional<QStringList> expected;
};

class ExecLine : public ::testing::TestWithParam<CExecCase>
{
};

TEST_P(ExecLine, BecomesTheArgumentsOfAStartWithoutAddresses)
{
    const CExecCase& c = GetParam();
    // The name, icon and path are fixed so that rows can expect them: %c gives "My Mail" as one
    // argument despite its blank, %i gives the two arguments "--icon" and "mail-icon", and %k
    // gives the entry's path.
    EXPECT_EQ(CDesktopMailProgram::ExecArguments(QString::fromUtf8(c.pszExec), QStringLiteral("My Mail"),
                                                 QStringLiteral("mail-icon"), QStringLiteral("/apps/mail.desktop")),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    DesktopMailProgram, ExecLine,
    ::testing::Values(
        CExecCase{"AddressLeftOut", "thunderbird %u", QStringList{"thunderbird"}},
        CExecCase{"AddressesLeftOut", "evolution %U", QStringList{"evolution"}},
        CExecCase{"FilesLeftOut", "mailer -a %f %F", QStringList{"mailer", "-a"}},
        // An argument made to carry the address goes with it.
        CExecCase{"ArgumentOfTheAddressLeftOut", "kmail --url=%u -x", QStringList{"kmail", "-x"}},
        CExecCase{"DeprecatedCodesLeftOut", "mailer %d %D %n %N %v %m", QStringList{"mailer"}},
        CExecCase{"NameIconAndEntry", "mailer --title %c %i --entry=%k",
                  QStringList{"mailer", "--title", "My Mail", "--icon", "mail-icon", "--entry=/apps/mail.desktop"}},
        CExecCase{"Percent", "mailer 100%%", QStringList{"mailer", "100%"}},
        CExecCase{"QuotedProgramAndEscapes", "\"/opt/My Mail/mail\" \"say \\\"hi\\\" \\$HOME \\`x\\` \\\\\"",
                  QStringList{"/opt/My Mail/mail", "say \"hi\" $HOME `x` \\"}},
        CExecCase{"EmptyQuotedArgument", "mailer \"\" -q", QStringList{"mailer", "", "-q"}},
        CExecCase{"BlanksBetween", "  mailer \t -q  ", QStringList{"mailer", "-q"}},
        // No shell reads the line: its signs are plain text.
        CExecCase{"ShellSignsArePlainText", "mailer ; rm -rf ~ $(id) | tee",
                  QStringList{"mailer", ";", "rm", "-rf", "~", "$(id)", "|", "tee"}},
        CExecCase{"UnclosedQuote", "mailer \"open", std::nullopt},
        CExecCase{"UnknownCode", "mailer %z", std::nullopt},
        CExecCase{"LonePercentAtTheEnd", "mailer %", std::nullopt},
        CExecCase{"OnlyTheAddress", "%u", std::nullopt},
        CExecCase{"Empty", "", std::nullopt},
        CExecCase{"EmptyProgram", "\"\" -q", std::nullopt}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Builds an entry around an Exec line. strMore lands before the action group, so its keys belong
// to the main group. The action's own Exec and Name come last: a reader that ignored group
// headings would end up with "never-this" and "Compose".
std::string Entry(const std::string& strExec, const std::string& strMore = {})
{
    return "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + strExec + "\n" + strMore +
           "\n[Desktop Action Compose]\nExec=never-this %u\nName=Compose\n";
}

class DesktopMailProgram : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works on folders that
    // could not be made.
    void SetUp() override { ASSERT_TRUE(m_folders.IsValid()); }

    // Gives an empty string when no default is found, so a test can compare for "none" as it does
    // for an id.
    QString FoundId() const
    {
        const auto entry = CDesktopMailProgram::Find();
        return entry ? entry->strId : QString();
    }

    CTempStore m_store;
    CDesktopFolders m_folders;
};
}  // namespace

TEST_F(DesktopMailProgram, TheAssociationsAreReadInTheirOrder)
{
    // One file in each place, each naming its own entry; the most preferred
    // one that is there wins, the desktop's own file before the common one.
    ::setenv("XDG_CURRENT_DESKTOP", "Test:Other", 1);
    struct CPlace
    {
        std::string strFolder;
        std::string strFile;
        std::string strId;
    };
    // The order of the rows is the expectation, most preferred first. XDG_CURRENT_DESKTOP's two
    // names appear in lower case as the file prefixes "test-" and "other-".
    const CPlace places[] = {
        {m_folders.ConfigHome(), "test-mimeapps.list", "a.desktop"},
        {m_folders.ConfigHome(), "other-mimeapps.list", "b.desktop"},
        {m_folders.ConfigHome(), "mimeapps.list", "c.desktop"},
        {m_folders.ConfigDir(), "mimeapps.list", "d.desktop"},
        {m_folders.DataHome() + "/applications", "mimeapps.list", "e.desktop"},
        {m_folders.DataDir() + "/applications", "test-mimeapps.list", "f.desktop"},
        {m_folders.DataDir() + "/applications", "mimeapps.list", "g.desktop"},
    };
    // Everything is written before the first lookup, so each lookup has to choose among all the
    // places still left.
    for (const CPlace& place : places)
    {
        m_folders.WriteEntry(place.strId, Entry("/bin/true"));
        CDesktopFolders::WriteMailDefault(place.strFolder, place.strFile, place.strId);
    }
    for (const CPlace& place : places)
    {
        SCOPED_TRACE(place.strFolder + "/" + place.strFile);
        EXPECT_EQ(FoundId().toStdString(), place.strId);
        // Removes the association that just won but leaves its entry installed, so the next pass
        // must fall to the next row: after a.desktop comes b.desktop, and so on.
        std::remove((place.strFolder + "/" + place.strFile).c_str());
    }
    // All seven entries are still installed here, but no association names them: being installed
    // does not make an entry the default.
    EXPECT_EQ(FoundId(), QString());
}

TEST_F(DesktopMailProgram, TheFirstInstalledEntryOfTheListIsTheDefault)
{
    // Not installed: no file, hidden, not an application, a TryExec that
    // finds nothing, an Exec that cannot be read.
    m_folders.WriteEntry("hidden.desktop", Entry("/bin/true", "Hidden=true"));
    m_folders.WriteEntry("link.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.org\n");
    // Exec names the same program as the usable entries do, so TryExec alone rules this one out.
    m_folders.WriteEntry("tryexec.desktop", Entry("/bin/true", "TryExec=/nonexistent/mailer"));
    m_folders.WriteEntry("broken.desktop", Entry("mailer \"unclosed"));
    // An entry of the user's hides the system's of the same id.
    m_folders.WriteEntry("shadowed.desktop", Entry("/bin/true", "Hidden=true"));
    // This copy would do by itself. The hidden one in the user's folder must end the search for
    // the id instead of letting it go on to the system's folder.
    m_folders.WriteEntry("shadowed.desktop", Entry("/bin/true"), m_folders.DataDir());
    m_folders.WriteEntry("mailer.desktop", Entry("/bin/true %u", "Name[es]=Correo\nIcon=mailer"), m_folders.DataDir());
    // The one usable id stands last, so the lookup has to pass over each of the others to reach
    // it. "../escape.desktop" would lead out of the applications folder.
    CDesktopFolders::WriteMailDefault(m_folders.ConfigHome(), "mimeapps.list",
                                      "missing.desktop;hidden.desktop;link.desktop;tryexec.desktop;broken.desktop;"
                                      "shadowed.desktop;../escape.desktop;mailer.desktop;");
    const auto entry = CDesktopMailProgram::Find();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->strId, "mailer.desktop");
    EXPECT_EQ(entry->strPath.toStdString(), m_folders.DataDir() + "/applications/mailer.desktop");
    EXPECT_EQ(entry->argv, QStringList{"/bin/true"});
    // The plain Name counts, neither the later Name[es] nor the action group's "Compose".
    EXPECT_EQ(entry->strName, "Mail");
    EXPECT_FALSE(entry->bTerminal);
}

TEST_F(DesktopMailProgram, AnIdWithDashesIsFoundInItsSubfolder)
{
    m_folders.WriteEntry("kde4/kmail.desktop", Entry("/bin/true"));
    // The dash in the id stands for the folder separator: kde4-kmail.desktop is looked for as
    // kde4/kmail.desktop.
    CDesktopFolders::WriteMailDefault(m_folders.ConfigHome(), "mimeapps.list", "kde4-kmail.desktop");
    const auto entry = CDesktopMailProgram::Find();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->strPath.toStdString(), m_folders.DataHome() + "/applications/kde4/kmail.desktop");
}

TEST_F(DesktopMailProgram, StartsTheProgramWithoutAnAddress)
{
    const std::string strMarker = m_folders.Folder() + "/started";
    const std::string strProgram = CDesktopFolders::WriteRecordingProgram(m_folders.Folder(), "my mailer", strMarker);
    // The program's file name and its argument both hold a blank, so the quotes are needed to keep
    // each in one piece.
    m_folders.WriteEntry("mailer.desktop", Entry("\"" + strProgram + "\" \"--profile default\" %u"));
    CDesktopFolders::WriteMailDefault(m_folders.ConfigHome(), "mimeapps.list", "mailer.desktop");
    const auto entry = CDesktopMailProgram::Find();
    ASSERT_TRUE(entry.has_value());
    ASSERT_TRUE(CDesktopMailProgram::Start(*entry));
    std::string strLine;
    // Start does not wait for the program to finish, so the marker is polled for up to five
    // seconds. The file is opened afresh each time, since it may not exist yet or may still be
    // empty.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::ifstream file(strMarker);
            return static_cast<bool>(std::getline(file, strLine));
        },
        5000));
    // One argument with its blank kept; %u has added nothing.
    EXPECT_EQ(strLine, "1 [--profile default]");
}

TEST_F(DesktopMailProgram, AProgramThatIsNotThereIsNotStarted)
{
    m_folders.WriteEntry("gone.desktop", Entry("/nonexistent/mailer %u"));
    CDesktopFolders::WriteMailDefault(m_folders.ConfigHome(), "mimeapps.list", "gone.desktop");
    const auto entry = CDesktopMailProgram::Find();
    // Without a TryExec a missing program does not make the entry count as uninstalled. It is
    // found, and the failure shows only in what Start returns.
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(CDesktopMailProgram::Start(*entry));
}
