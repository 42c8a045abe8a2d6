/*
 * Works out the folder below the root where each file goes, from the request's criteria.
 * FilePlacer loads the kind table only when the kind is a criterion, and builds the companion
 * lookup only when the kind or the capture date decides. place() looks up a file's lead photo or
 * video first, places that lead once and caches it in m_leads, and otherwise places the file
 * alone. KindRelativeDestination puts the kind folder outermost, above the letter or date folders.
 */
#include "Placement.h"

#include "outil32_Dialogs.h"
#include "platform_convert.h"

namespace sorting {

void SortWindow::settingsWarning(const QString& text) {
    // In auto mode only the text's first line, up to the first CRLF, goes to panel 0; otherwise a
    // warning box shows all of it.
    if (AutoMode())
        setPanelText(0, text.section(QStringLiteral("\r\n"), 0, 0));
    else
        MsgDlg(text, mtWarning);
}

bool KindRelativeDestination(const SortRequest& request, const QString& kind, const QString& name,
                             const DateComponents& date, QString& relative) {
    if (!request.ByKind())
        return FileRelativeDestination(request, name, date, relative);
    const bool others =
        request.ByLetter() || request.ByYear() || request.ByMonth() || request.ByDay();
    if (!others) {
        relative = kind;
        return true;
    }
    QString below;
    // With kind "Images" and date criteria giving "2021/03", relative becomes "Images" + delimiter
    // + "2021/03"; a failure below the kind fails the whole destination.
    if (!FileRelativeDestination(request, name, date, below))
        return false;
    relative = kind + ordalix::PathDelim + below;
    return true;
}

bool KindOnly(const SortRequest& request) {
    return request.ByKind() && !request.ByLetter() && !request.ByYear() && !request.ByMonth() &&
           !request.ByDay();
}

bool UsesCaptureDate(const SortRequest& request) {
    // The letter criterion wins over dates: with ByLetter set, the capture date is never read,
    // even if year, month or day are asked too.
    return request.CaptureDate() && !request.ByLetter() &&
           (request.ByYear() || request.ByMonth() || request.ByDay());
}

filekind::LoadedKinds KindsFor(const SortRequest& request) {
    const QString file = request.KindSettingsFile();
    // No settings file means the built-in table with an empty problem list.
    return file.isEmpty() ? filekind::LoadedKinds{filekind::KindTable::builtIn(), {}}
                          : filekind::LoadKinds(file);
}

FilePlacer::FilePlacer(const SortRequest& request, const QStringList& names)
    : m_request(request), m_captureDate(UsesCaptureDate(request)) {
    if (request.ByKind()) {
        filekind::LoadedKinds kinds = KindsFor(request);
        m_problems = std::move(kinds.problems);
        m_decider.emplace(std::move(kinds.table));
    }
    // Companions follow only what the kind or the capture date decided; by the last change or
    // the first letter, each file goes by its own.
    if (m_decider || m_captureDate)
        m_companions.emplace(names);
}

bool FilePlacer::isKindFolder(const QString& name) const {
    return m_decider && m_decider->table().isKindFolder(name);
}

bool FilePlacer::readsContentOf(const QString& path) const {
    // Only the name after the last delimiter is looked up; an empty kind from the extension means
    // the decider must read the content.
    return m_captureDate ||
           (m_decider && m_decider->table()
                             .kindOfName(path.mid(path.lastIndexOf(ordalix::PathDelim) + 1))
                             .isEmpty());
}

FilePlacer::Place FilePlacer::placeAlone(const QString& path) {
    Place place;
    place.date = DateComponentsOf(photodate::SortStamp(path, m_captureDate, &place.capture));
    if (m_decider)
        place.kind = m_decider->kindOf(path, &place.kindFromContent);
    const QString name = path.mid(path.lastIndexOf(ordalix::PathDelim) + 1);
    // A readable date (year 1900 or later) is required even when the kind alone is the criterion,
    // so an undated file is never found.
    place.found = place.date.Year >= 1900 &&
                  KindRelativeDestination(m_request, place.kind, name, place.date, place.relative);
    return place;
}

FilePlacer::Place FilePlacer::place(const QString& path) {
    const qsizetype slash = path.lastIndexOf(ordalix::PathDelim);
    const QString lead = m_companions ? m_companions->leadOf(path.mid(slash + 1)) : QString();
    if (lead.isEmpty())
        return placeAlone(path);
    const QString leadPath = path.left(slash + 1) + lead;
    // Each lead is placed once; every later companion of the same lead reuses the cached place,
    // including a lead that was not found.
    auto placed = m_leads.constFind(leadPath);
    if (placed == m_leads.cend())
        placed = m_leads.insert(leadPath, placeAlone(leadPath));
    // A companion goes where its photo or video goes, whatever its own kind or date; its own
    // date still tells whether it is there to be sorted.
    Place place;
    place.date = DateComponentsOf(photodate::SortStamp(path, false));
    // An unplaced lead or an unreadable companion date sends the companion back to placeAlone,
    // where its own kind and date decide.
    if (!placed->found || place.date.Year < 1900)
        return placeAlone(path);
    place.kind = placed->kind;
    place.lead = lead;
    place.found = true;
    place.relative = placed->relative;
    return place;
}

} // namespace sorting
