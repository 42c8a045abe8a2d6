// The watcher on a terminal or as a service: a file run for each batch of files that settled
// in the folder, each file told on the output.
#pragma once

#include "CommandLine.h"
#include "ConsoleOutput.h"

namespace cli {

// Watches `folder` (absolute, clean) until SIGINT or SIGTERM; returns the exit status.
int WatchFolder(Console& console, const Command& command, const QString& folder);

// Ends the watcher's wait at once; safe from a signal handler.
void WakeWatcher();

// The settings' key for the settle time, in seconds.
inline const QString WatchSection = QStringLiteral("SURVEILLANCE");
inline const QString SettleKey = QStringLiteral("ATTENTE");

} // namespace cli
