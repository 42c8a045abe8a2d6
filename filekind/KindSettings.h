// The kinds in force: the built-in ones, changed by the [TYPES] section of the settings file
// ("Livres=epub;mobi;azw3"), whose bad lines are told in French.
#pragma once

#include <QString>
#include <QStringList>

#include "FileKind.h"

namespace filekind {

inline const QString SettingsSection = QStringLiteral("TYPES");

struct LoadedKinds {
    KindTable table;
    QStringList problems; // one French text per bad line, in the file's order
};

// The built-in kinds with the settings file's [TYPES] over them: an extension listed there goes
// to the folder its key names. A line with an empty value, a folder name that cannot be a folder
// or an extension named twice is told, and the built-in kind stands for its extensions. A
// missing file or section changes nothing; the file is only read.
LoadedKinds LoadKinds(const QString& settingsFile);

// Why a name cannot be a folder here or on Windows ("..", a delimiter, CON, NUL, COM1...), or
// an empty text when it can.
QString FolderNameProblem(const QString& name);

// The table in force as `ordalix --types` prints it: one line per kind.
QStringList TableText(const KindTable& table);

} // namespace filekind
