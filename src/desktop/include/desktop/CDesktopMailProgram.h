// The desktop's default mail program: the application whose desktop entry the
// desktop's associations name for "mailto:" addresses (the
// x-scheme-handler/mailto default of the mimeapps.list files), started as the
// application itself, with no address and so no new message.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class CDesktopMailProgram
{
public:
    // One desktop entry, as far as starting it needs.
    struct CEntry
    {
        QString strId;    // the desktop id, "thunderbird.desktop"
        QString strPath;  // the entry's file
        QString strName;  // its Name
        // Its Exec split into the program and its arguments, the field codes
        // resolved for a start without files or addresses; empty when the
        // entry has no Exec it can be started by directly.
        QStringList argv;
        QString strWorkingDir;  // its Path, or empty
        bool bTerminal = false;     // Terminal=true: it runs in a terminal
    };

    // The default mail program's entry, or none: the first installed entry
    // that the mimeapps.list files name, in the order of the XDG
    // associations (the desktop's own file before the common one in each
    // folder; the configuration folders before the data folders); without
    // one, the entry `xdg-mime query default` names, where xdg-mime is
    // installed (asked for at most a few seconds).
    static std::optional<CEntry> Find();

    // Starts the entry without a shell: its Exec directly, or, for a
    // terminal program or an entry that has no Exec of its own, through
    // `gio launch` or `gtk-launch` where one is installed (a terminal program
    // otherwise in x-terminal-emulator). False when nothing could be started.
    static bool Start(const CEntry& entry);

    // The mimeapps.list files, in the order they are read.
    static QStringList AssociationFiles();
    // The entry of desktop id strId from the applications folders, or none
    // when it is not installed (no such file, Hidden, not an application,
    // a TryExec that finds no program, no way to start it).
    static std::optional<CEntry> LoadEntry(const QString& strId);
    // An Exec value (its escapes of the desktop-entry format already
    // resolved) as a program and its arguments for a start with no files or
    // addresses: quoted arguments unquoted; an argument holding a file or
    // address code (%f %F %u %U and the deprecated %d %D %n %N %v %m) left
    // out whole; %i the icon option (or nothing), %c the name, %k the
    // entry's file, %% a percent sign. None for a malformed value (an
    // unclosed quote, an unknown code, no program).
    static std::optional<QStringList> ExecArguments(const QString& strExec, const QString& strName,
                                                    const QString& strIcon, const QString& strEntryPath);
};
