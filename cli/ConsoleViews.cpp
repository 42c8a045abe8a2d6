/*
 * Adapts the sort, flatten and undo runs to a terminal: each view answers the run's questions from
 * the parsed command and turns gauge and status calls into a console progress line. It counts what
 * was sorted, left, replaced or refused in a Tally that the caller reads after the run. One flag,
 * raised by SetInterrupted from the stop handler, is re-asserted as the run's stop request from
 * the views' progress and status hooks, so a stop that came before a run cleared its request still
 * counts.
 */
#include "ConsoleViews.h"

#include <csignal>

#include "FileKind.h"
#include "FolderListing.h"
#include "Placement.h"
#include "Settings.h"
#include "Sorting.h"
#include "StopRequest.h"
#include "outil32_DIR.h"
#include "outil32_ini.h"
#include "platform_convert.h"

namespace cli {

namespace {

// Written from the stop handler, hence sig_atomic_t; nothing here clears it once set.
volatile std::sig_atomic_t g_interrupted = 0;

// With no delimiter, lastIndexOf gives -1 and the whole path comes back.
QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(ordalix::PathDelim) + 1);
}

// A run clears the stop request when it starts: one that came before is asked again.
void keepStopRequest() {
    if (g_interrupted)
        StopRequested = true;
}

QString leftText(const QString& item, const QString& reason) {
    return QStringLiteral("laissé en place : %1 (%2)").arg(item, reason);
}

} // namespace

// Asks for the destination of a sample file of the other kind with a sample date; the destination
// itself is thrown away, only whether one exists matters.
bool PlacesSomething(const sorting::SortRequest& request) {
    QString relative;
    return sorting::KindRelativeDestination(request, filekind::OtherKind, QStringLiteral("a.a"),
                                            {2000, "01", "01"}, relative);
}

bool Interrupted() {
    return g_interrupted;
}

void SetInterrupted() {
    g_interrupted = 1;
    StopRequested = true;
}

// The folder's own file is used only when it exists as a file; an empty folder, as for --types
// given no folder, goes straight to the user's default.
QString SettingsFileFor(const QString& folder) {
    if (!folder.isEmpty()) {
        const QString own =
            (folder.endsWith(ordalix::PathDelim) ? folder : folder + ordalix::PathDelim) +
            settings::FolderSettingsName;
        if (IsFile(own))
            return own;
    }
    return DefaultIniFile();
}

void ConsoleSortWindow::settingsWarning(const QString& text) {
    m_console.message(text);
}

ConsoleSortWindow::ConsoleSortWindow(Console& console, const Command& command, QString folder)
    : m_console(console), m_command(command), m_root(std::move(folder)),
      m_caption(sorting::IdleCaption) {}

// m_progress is what handled() reports, so the sort summary counts items up to the last gauge
// step.
void ConsoleSortWindow::setGaugeProgress(int value) {
    m_progress = value;
    keepStopRequest();
    m_console.progress(value, m_total, m_inHand);
}

void ConsoleSortWindow::fileCopyProgress(const QString& item, qint64 done, qint64 total) {
    keepStopRequest();
    m_console.progress(m_progress, m_total, sorting::CopyProgressText(item, done, total));
}

void ConsoleSortWindow::updateFileList() {
    m_files = listing::FileNames(m_root);
    m_selected = -1;
}

void ConsoleSortWindow::setFiles(QStringList names) {
    m_files = std::move(names);
    m_selected = -1;
}

// value() gives an empty name for an index out of range, so the progress line then names no item.
void ConsoleSortWindow::selectFile(int index) {
    m_selected = index;
    m_inHand = m_files.value(index);
}

QString ConsoleSortWindow::fileItem(int index) const {
    return index < 0 || index >= m_files.size() ? QString()
                                                : listing::Joined(m_root, m_files.at(index));
}

void ConsoleSortWindow::updateFolderList() {
    m_folders = QStringList{m_root};
    for (const QString& name : listing::SubFolderNames(m_root))
        m_folders.append(listing::Joined(m_root, name));
}

// Const, yet it sets the item in hand, hence the mutable m_inHand: the next progress line names
// this folder.
QString ConsoleSortWindow::folderItem(int index) const {
    const QString item = m_folders.value(index);
    m_inHand = lastComponent(item);
    return item;
}

int ConsoleSortWindow::innerTabIndex() const {
    return m_command.action == Action::SortFolders ? 1 : 0;
}

void ConsoleSortWindow::showRefusal(const QString& reason) {
    m_tally.refused = true;
    m_console.message(reason);
}

void ConsoleSortWindow::showNotStarted(const QString& reason) {
    m_tally.notStarted = true;
    m_console.message(reason);
}

// Not counted: the summary derives the ignored count as handled minus sorted minus left.
void ConsoleSortWindow::itemIgnored(const QString& item, const QString& reason) {
    m_console.message(QStringLiteral("ignoré : %1 (%2)").arg(item, reason));
}

void ConsoleSortWindow::itemSorted(const QString&, const QString&) {
    ++m_tally.sorted;
}

void ConsoleSortWindow::itemLeft(const QString& item, const QString& reason) {
    ++m_tally.left;
    m_console.message(leftText(item, reason));
}

// In this view, reading the tag, not the gauge, is what re-asserts the stop request.
int ConsoleFlattenWindow::StatusTag() const {
    keepStopRequest();
    return m_tag;
}

// Example: "3 - [sub]=>a.jpg" leaves "a.jpg"; a text without the arrow leaves an empty name.
void ConsoleFlattenWindow::setPanelText(int panel, const QString& text) {
    // "N - [folder]=>name": the file in hand is what follows the arrow.
    if (panel == 0)
        m_inHand = text.section(QStringLiteral("]=>"), 1);
}

void ConsoleFlattenWindow::setGaugeProgress(int value) {
    m_progress = value;
    m_console.progress(value, m_total, m_inHand);
}

void ConsoleFlattenWindow::itemSorted(const QString&, const QString&) {
    ++m_tally.sorted;
}

void ConsoleFlattenWindow::itemLeft(const QString& item, const QString& reason) {
    ++m_tally.left;
    m_console.message(leftText(item, reason));
}

// The undo progress line shows counts only, no item name.
void ConsoleUndoWindow::setGaugeProgress(int value) {
    keepStopRequest();
    m_console.progress(value, m_total, QString());
}

} // namespace cli
