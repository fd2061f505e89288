// What the desktop session's D-Bus offers: asked by the services that talk
// to it (the notification service, the Secret Service).
#pragma once

#include <QString>

// True when strService runs on the session bus now, or the bus starts it on
// demand (it is activatable). False without a session bus.
bool IsSessionServiceAvailable(const QString& strService);
