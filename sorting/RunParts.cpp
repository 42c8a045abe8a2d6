/*
 * Holds what both runs share: path helpers, the Run guard that flips the first button between its
 * running and idle captions and sets the global stop flag, LeftBehind's single end-of-run warning,
 * and the names list handed to FilePlacer for companions.
 */
#include "RunParts.h"

#include "Placement.h"
#include "Sorting.h"
#include "StopRequest.h"
#include "platform.h"
#include "platform_convert.h"

namespace sorting {

QString withDelimiter(const QString& folder) {
    return folder.endsWith(ordalix::PathDelim) ? folder : folder + ordalix::PathDelim;
}

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(ordalix::PathDelim) + 1);
}

Run::Run(SortWindow& window) : m_window(window) {
    // A running caption at construction means the click was "STOP!", so this run only raises the
    // stop flag and restores the idle caption.
    if (m_window.Button1Caption() == RunningCaption) {
        // "STOP!" clicked: this second run stops at its first stop test, and so does the first.
        StopRequested = true;
        m_window.setButton1Caption(IdleCaption);
    } else {
        m_window.setButton1Caption(RunningCaption);
        StopRequested = false;
    }
}

Run::~Run() {
    // Runs on every exit path, so the gauge never stays shown after a run.
    m_window.hideGauge();
    m_window.setButton1Caption(IdleCaption);
}

bool ListedItemNotFound() {
    return ordalix::platform::lastErrorIsNotFound();
}

void LeftBehind::report() const {
    if (m_count == 0)
        return;
    // The count fills %1 of the text; only the reason from the last add() is appended, after a
    // blank line.
    const QString text = m_text.arg(m_count) +
                         (m_reason.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + m_reason);
    m_window.runWarning(text, mtWarning);
}

QStringList listedNames(const SortWindow& window) {
    QStringList names;
    // Empty under the same conditions in which FilePlacer builds no companions, so no names are
    // gathered for nothing.
    if (!window.ByKind() && !UsesCaptureDate(window))
        return names; // no companion follows its file then
    const int count = window.fileCount();
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(lastComponent(window.fileItem(i)));
    return names;
}

} // namespace sorting
