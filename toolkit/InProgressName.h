// Names that downloads and saves in progress give their files: the program writing one renames
// it, or removes it, when done, and a copy moved away would break it. No run touches them.
#pragma once

#include <QString>

// True for a download or save in progress: ".part", ".partial", ".crdownload", ".download",
// ".opdownload", ".!qB", ".tmp" at the end (any case), "~$" at the start (an office document
// open for editing), or ".~lock." at the start and "#" at the end (an office lock file).
bool IsInProgressName(const QString& name);

// Why the runs leave such a file where it is, as the plan and the command line say it.
inline const QString InProgressReason =
    QStringLiteral("téléchargement ou enregistrement en cours : le déplacer casserait le programme "
                   "qui l'écrit");
