// The watcher of a folder started with the user's session, as the window turns it on and off:
// on Linux the systemd user service ordalix-surveiller@.service, on Windows a shortcut in the
// user's Startup folder.
#pragma once

#include <QString>

namespace watch {

// The instance name systemd gives a path, as `systemd-escape --path` does:
// "/home/marie/Téléchargements" is "home-marie-T\xc3\xa9l\xc3\xa9chargements".
QString EscapedPath(const QString& folder);

// Whether the folder's watcher starts with the session, or one watches it now.
bool IsWatchedInBackground(const QString& folder);

// Starts the folder's watcher now and with each session (`on`), or no longer; false with why,
// in French. Waits a few seconds at most for systemctl.
bool SetWatchedInBackground(const QString& folder, bool on, QString* error);

} // namespace watch
