// What the desktop session's D-Bus offers: asked by the services that talk
// to it (the notification service, the Secret Service, the one running copy).
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <string>

// True when strService runs on the session bus now, or the bus starts it on
// demand (it is activatable). False without a session bus.
bool IsSessionServiceAvailable(const QString& strService);

// Keeps the process from starting a session bus of its own. Where the
// session names no bus (DBUS_SESSION_BUS_ADDRESS unset or empty, and no
// user bus socket $XDG_RUNTIME_DIR/bus, the two places libdbus looks),
// libdbus falls back to "autolaunch:": on an X display it runs dbus-launch,
// which starts a dbus-daemon that outlives the program and that the rest of
// the session does not know. Qt D-Bus asks for the session bus from Qt's own
// code as well (accessibility, the tray), so the guard is process-wide: the
// process's session bus connection is made here, once, to an address that
// reaches nothing, and the environment is restored (programs started later
// inherit it unchanged). Call it before anything uses D-Bus, before the
// application object.
//
// Returns true when the session names a bus (reachable or not: the
// connection then tells); false, with strWhy, when it names none and the
// process runs without one.
bool KeepSessionBusFromAutolaunch(std::string& strWhy);

// The environment of a helper program the process runs to ask the desktop
// something (xdg-mime, say): the process's own, except that where the
// process has no session bus the helper is kept from starting one (libdbus
// and GLib would run dbus-launch on an X display).
QProcessEnvironment QuestionEnvironment();
