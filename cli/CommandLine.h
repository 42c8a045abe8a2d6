// The command's options: what to do, on which folder, by which criteria. Parsing only.
#pragma once

#include <QString>
#include <QStringList>

namespace cli {

// Exit statuses, as scripts read them.
inline constexpr int ExitDone = 0;      // everything was done
inline constexpr int ExitItemsLeft = 1; // items stay where they were: left, stopped, not started
inline constexpr int ExitRefused = 2;   // a usage error, a missing or refused folder

enum class Action { Window, SortFiles, SortFolders, Flatten, Undo, Watch, Help, Version, Types };

struct Criteria {
    bool letter = false;
    bool year = false;
    bool month = false;
    bool day = false;
    bool kind = false; // the kind of file, outermost
    bool any() const { return letter || year || month || day || kind; }
};

struct Command {
    Action action = Action::Window;
    QString folder; // as typed; empty when none was given
    Criteria criteria;
    bool captureDate = false;
    bool move = false; // --deplacer: files moved, no copy kept in the trash
    bool dryRun = false;
    bool journal = false;
    bool journalChosen = false; // --journal or --sans-journal given
    int settleSeconds = -1;     // --attente; -1 when not given
    QString error;              // a usage error, in French; the command does nothing then
};

// True when the arguments (the program's name first) ask for the command rather than the
// window: one of them is an option other than the toolkit's own (-platform, -session, -style…).
// A lone folder keeps starting the window.
bool WantsCommand(const QStringList& arguments);

// Reads the arguments (the program's name first).
Command Parse(const QStringList& arguments);

// Reads a criteria list: words ("lettre", "annee", "mois", "jour", "type", comma-separated) or
// letters ("L", "A", "M", "J", "T", run together). False for anything else.
bool ParseCriteria(const QString& text, Criteria& criteria);

QString HelpText();
QString VersionText();
// Why the window cannot start without a display, and what works instead.
QString NoDisplayText();
// Why criteria that place nothing (a year and a day without the month) are refused.
QString CriteriaWithoutDestinationText();
// Told when the letter comes with dates: the runs sort by the letter alone, as the window does.
QString LetterOverDatesText();
// Why a path that names a file, not a folder, is refused.
QString NotAFolderText(const QString& typed);

} // namespace cli
