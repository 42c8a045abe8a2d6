// Where the file run puts each file: the kind of file outermost when asked, then the first
// letter or the date; a photo's or a video's companions go where it goes.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

#include "CaptureDate.h"
#include "FileKind.h"
#include "KindSettings.h"
#include "Sorting.h"

namespace sorting {

inline const QString FolderWithoutKindReason =
    QStringLiteral("un dossier n'a pas de type de fichier : rangé par type seul, il reste à sa "
                   "place");
inline const QString KindFolderReason = QStringLiteral("déjà un nom de rangement");

// The folder the criteria give, the kind outermost when it is one: "Images/2021/03",
// "Documents/R", "Archives". False when the criteria lead nowhere.
bool KindRelativeDestination(const SortRequest& request, const QString& kind, const QString& name,
                             const DateComponents& date, QString& relative);
// The kind is the only criterion: folders, which have no kind, stay where they are.
bool KindOnly(const SortRequest& request);
// Capture dates only matter to the date criteria.
bool UsesCaptureDate(const SortRequest& request);
// The kinds in force for a request: the built-in ones with its settings' [TYPES] over them.
filekind::LoadedKinds KindsFor(const SortRequest& request);

class FilePlacer {
public:
    // `names`: the names of the files the run may sort, for their companions. The kinds are
    // read from the settings only when the kind is a criterion.
    FilePlacer(const SortRequest& request, const QStringList& names);

    struct Place {
        DateComponents date;          // the file's own; a year before 1900 when unreadable
        photodate::Capture capture;   // how a photo or video was dated, for the plan
        QString kind;                 // empty when the kind is no criterion
        bool kindFromContent = false; // its extension is unknown: its content told
        QString lead;                 // the photo or video a companion goes with
        bool found = false;           // the criteria lead somewhere
        QString relative;             // below the root folder
    };
    // Reads the file's date (and its content, for an unknown extension) and places it.
    Place place(const QString& path);
    // Whether place() may read this file's content: for a capture date, or for a kind its
    // extension does not tell (the run first lets an original on its way to the trash arrive,
    // as a link may lead to it).
    bool readsContentOf(const QString& path) const;
    // Bad lines of [TYPES], in French.
    const QStringList& problems() const { return m_problems; }
    // A sub-folder named like a kind folder is left alone by the folder run.
    bool isKindFolder(const QString& name) const;

private:
    Place placeAlone(const QString& path);

    const SortRequest& m_request;
    bool m_captureDate = false;
    std::optional<filekind::Decider> m_decider;
    std::optional<filekind::Companions> m_companions;
    QStringList m_problems;
    QHash<QString, Place> m_leads; // the leads placed, by path
};

} // namespace sorting
