/*
 * Carries out the sort command on the main window through the SortWindow interface. OrdalixExecute
 * refuses system folders, checks the criteria and free room, and asks for confirmation with the
 * plan from SortPlan. It then starts either the file run, through FileRun after the trash check,
 * or the folder run, RangerDossiers. The plan and the folder run both walk the window's lists from
 * the last entry back and get destinations from FileRelativeDestination or FolderDestination, so
 * the plan matches the run while the criteria stay as they are. The folder run holds a RunLock and
 * notes each move in a RunRecord before making it, stopping at the first record failure.
 */
#include "Sorting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStorageInfo>
#include <QStringList>

#include "CaptureDate.h"
#include "FileRun.h"
#include "FolderListing.h"
#include "InProgressName.h"
#include "Journal.h"
#include "Placement.h"
#include "RunLock.h"
#include "RunParts.h"
#include "RunRecord.h"
#include "StopRequest.h"
#include "SystemFolders.h"
#include "outil32_DIR.h"
#include "outil32_Dialogs.h"
#include "outil32_FILE.h"
#include "outil32_STR.h"
#include "outil32_WIN.h"
#include "platform_convert.h"

namespace sorting {

namespace {

using ordalix::PathDelim;
// The delimiter as a string, so destinations can be built by concatenation.
const QString kDelim = QString(PathDelim);

const QString FolderLinkReason = QStringLiteral("lien symbolique vers un dossier");
const QString NotInRootReason = QStringLiteral("ce n'est pas un sous-dossier du dossier racine");

// At most 15 names, then "...".
void shorten(QStringList& names) {
    // Keeps the first 15 entries: 20 names become 15 names plus "...", 16 entries in all.
    if (names.size() > 15) {
        names.erase(names.begin() + 15, names.end());
        names.append(QStringLiteral("..."));
    }
}

// The text of a list of lines, each followed by a line break.
QString linesText(const QStringList& lines) {
    QString text;
    // Every line, the last one included, ends with CR LF, so an empty list gives an empty text.
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace

// The inner tab picks files or folders. The file branch returns on its own, and the folder branch
// follows it.
QStringList SortPlan(const SortWindow& window) {
    QStringList lines;
    const QString arrow = QStringLiteral(" → ");
    if (window.innerTabIndex() == 0) {
        const QString program = ExeNameUpper();
        const QString root = window.RootFolder();
        const int count = window.fileCount();
        lines.reserve(count);
        // Each destination folder looked at once: in a folder not sorted before, none is there
        // yet, and no file of it can be replaced.
        QHash<QString, bool> folderThere;
        const QString top = withDelimiter(root);
        FilePlacer placer(window, listedNames(window));
        // Walks from the last file to the first, the order the plan promises to follow.
        for (int i = count - 1; i >= 0; --i) {
            const QString full = window.fileItem(i);
            const QString name = lastComponent(full);
            // Matched against the whole path with case ignored, the same test SpaceShortage uses.
            if (full.contains(program, Qt::CaseInsensitive)) {
                lines.append(name + QStringLiteral(" (ignoré : porte le nom du programme)"));
                continue;
            }
            if (IsInProgressName(name)) {
                lines.append(name + QStringLiteral(" (laissé : %1)").arg(InProgressReason));
                continue;
            }
            const FilePlacer::Place place = placer.place(full);
            const photodate::Capture& capture = place.capture;
            const QString& relative = place.relative;
            // A year below 1900 marks a date that could not be read. An item with a readable date
            // but no place found gets no line at all.
            if (place.date.Year < 1900)
                lines.append(name + QStringLiteral(" (laissé : date illisible)"));
            else if (place.found) {
                // A different file already there goes to the trash: the plan says so.
                const QString there = relative + PathDelim + name;
                // Each relative folder is looked up on disk once and cached. When a folder is
                // missing, no file in it can be replaced.
                auto folder = folderThere.constFind(relative);
                if (folder == folderThere.cend())
                    folder = folderThere.insert(relative, IsFolder(top + relative));
                // When the folder is missing, the snapshot is skipped and an empty one is used in
                // its place.
                const FileSnapshot existing = *folder ? SnapshotFile(top + there) : FileSnapshot{};
                if (existing.exists && existing.directory) {
                    lines.append(name + QStringLiteral(" (laissé : un dossier porte son nom dans "
                                                       "%1)")
                                            .arg(relative));
                    continue;
                }
                // A replacement is announced only for an existing regular file that is not the
                // same file as the source, so a file already in its place is not reported as
                // replacing itself.
                const bool replaces = existing.exists && !existing.directory &&
                                      !existing.sameFileAs(SnapshotFile(full));
                // Name, arrow and relative folder, then the optional notes in a fixed order: the
                // capture date (taken from the name or from the shot), the item it accompanies, a
                // kind read from the content, and the file it replaces.
                lines.append(
                    name + arrow + relative +
                    (capture.found ? (capture.fromName ? QStringLiteral(" (date du nom : %1)")
                                                       : QStringLiteral(" (prise de vue : %1)"))
                                         .arg(capture.shown)
                                   : QString()) +
                    (place.lead.isEmpty() ? QString()
                                          : QStringLiteral(" (accompagne %1)").arg(place.lead)) +
                    (place.kindFromContent ? QStringLiteral(" (type d'après le contenu)")
                                           : QString()) +
                    (replaces ? QStringLiteral(" (remplace %1)").arg(there) : QString()));
            }
        }
        return lines;
    }
    // Only entries after the selected one are planned, the same range RangerDossiers walks.
    const QString root = withDelimiter(window.RootFolder());
    // A placer with no names, used here only to recognise the names of kind folders.
    const FilePlacer kinds(window, {});
    for (int i = window.folderCount() - 1; i > window.folderItemIndex(); --i) {
        const QString full = window.folderItem(i);
        const QString name = lastComponent(full);
        if (SkipFolderName(name) || kinds.isKindFolder(name)) {
            lines.append(name + QStringLiteral(" (laissé : déjà un nom de rangement)"));
            continue;
        }
        if (QFileInfo(full).isSymLink()) {
            lines.append(name + QStringLiteral(" (laissé : %1)").arg(FolderLinkReason));
            continue;
        }
        if (KindOnly(window)) {
            lines.append(name + QStringLiteral(" (laissé : %1)").arg(FolderWithoutKindReason));
            continue;
        }
        // Folders are dated by their own time stamp, never by a capture date.
        const DateComponents date = DateComponentsOf(FileTimeStamp(full));
        QString destination;
        if (date.Year < 1900)
            lines.append(name + QStringLiteral(" (laissé : date illisible)"));
        else if (FolderDestination(window, name, date, destination))
            lines.append(name + arrow + QDir::cleanPath(destination.mid(root.size())));
    }
    return lines;
}

// A custom type shows a plain message. Any other type shows a dialog of that type.
void SortWindow::runWarning(const QString& text, TMsgDlgType type) {
    if (type == mtCustom)
        ShowMessage(text);
    else
        MsgDlg(text, type);
}

bool RefuseSystemFolder(SortWindow& window) {
    const QString root = window.RootFolder();
    if (!systemfolders::IsSystemFolder(root))
        return false;
    const QString reason = systemfolders::RefusalText(root);
    window.showRefusal(reason);
    // An unattended run shows no box: the window says why.
    if (!window.AutoMode())
        MsgDlg(reason, mtWarning);
    return true;
}

bool RefuseWithoutTrash(SortWindow& window) {
    const QString root = window.RootFolder();
    // Checked before anything is copied. The refusal carries the last file error text.
    if (CanTrashFrom(root))
        return false;
    TellNotDone(window,
                QStringLiteral("La corbeille ne peut pas prendre les originaux du dossier %1 : "
                               "%2\r\n\r\nLe rangement n'a pas commencé : rien n'a été copié.")
                    .arg(root, LastFileErrorText()),
                mtWarning);
    return true;
}

bool RefuseToStart(SortWindow& window, const undo::RunLock& lock, undo::RunRecord& record) {
    QString reason;
    // The lock is checked first. Because of short-circuit evaluation, the record is opened and
    // dated only when the lock is held.
    if (!lock.taken())
        reason = lock.refusal();
    else if (!record.open() || !record.folderDated(window.RootFolder()))
        reason = record.failure() +
                 QStringLiteral("\r\n\r\nLe rangement n'a pas commencé : rien n'a été changé.");
    if (reason.isEmpty())
        return false;
    TellNotDone(window, reason, mtWarning);
    return true;
}

// The window always gets the reason. A dialog is added only when the run is attended.
void TellNotDone(SortWindow& window, const QString& reason, TMsgDlgType type) {
    window.showNotStarted(reason);
    if (!window.AutoMode())
        MsgDlg(reason, type);
}

// `done` is the count already sorted: 12 gives "12 élément(s) rangé(s)".
QString RecordFailureText(const undo::RunRecord& record, int done) {
    return record.failure() +
           QStringLiteral("\r\n\r\nLe rangement s'arrête ici, avant l'étape suivante : %1 "
                          "élément(s) rangé(s) jusque-là. Ils peuvent être remis en place avec "
                          "« Annuler le dernier rangement » (Ctrl+Z).")
               .arg(done);
}

// Month and day are padded to two digits: 4 July 2023 gives {2023, "07", "04"}. An invalid QDate
// has year 0, which callers treat as unreadable (below 1900).
DateComponents DateComponentsOf(const DateTimeValue& stamp) {
    const QDate date = stamp.date();
    return {date.year(), QString::asprintf("%02d", date.month()),
            QString::asprintf("%02d", date.day())};
}

QString FirstCharacter(const QString& name) {
    if (name.isEmpty())
        return {};
    // A high surrogate and the unit after it stay together, so a name starting with an emoji
    // yields two code units and a plain letter yields one. A one-unit name yields itself.
    return name.left(name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1);
}

bool FileRelativeDestination(const SortRequest& request, const QString& name,
                             const DateComponents& date, QString& relative) {
    // Letter sorting overrides every date criterion.
    if (request.ByLetter()) {
        relative = FirstCharacter(name);
        return true;
    }
    const bool year = request.ByYear();
    const bool month = request.ByMonth();
    const bool day = request.ByDay();
    // Year+month+day gives "2023/07/14", year alone gives "2023", and year+day without month gives
    // nothing. Month+day gives "07/14", and day alone gives "14".
    if (year && !month)
        relative = day ? QString() : QString::number(date.Year);
    else if (year)
        relative = QString::number(date.Year) + kDelim + date.Month +
                   (day ? kDelim + date.Day : QString());
    else if (month)
        relative = date.Month + (day ? kDelim + date.Day : QString());
    else
        relative = day ? date.Day : QString();
    // False whenever no folder results, which depends on the criteria alone and never on the date.
    return !relative.isEmpty();
}

bool FolderDestination(const SortRequest& request, const QString& name, const DateComponents& date,
                       QString& destination) {
    const QString root = withDelimiter(request.RootFolder());
    if (request.ByLetter()) {
        // Letter destinations end with the delimiter, and date destinations do not.
        destination = root + FirstCharacter(name) + kDelim;
        return true;
    }
    QString relative;
    if (!FileRelativeDestination(request, name, date, relative))
        return false;
    destination = root + relative;
    return true;
}

bool SkipFolderName(const QString& name) {
    // True for one-character names, the shape of a letter folder, and for names IsNumeric accepts,
    // so a run does not re-sort folders shaped like its own.
    return name.size() == 1 || IsNumeric(name);
}

QString SortQuestion(const SortWindow& window, int count) {
    QString words;
    // Letter sorting wins here too. Date words follow year, month, day order, and TYPE goes in
    // front, so kind sorting alone still yields a question.
    if (window.ByLetter()) {
        words = QStringLiteral("ALPHA");
    } else {
        if (window.ByYear())
            words = QStringLiteral("ANNEE ");
        if (window.ByMonth())
            words += QStringLiteral("MOIS ");
        if (window.ByDay())
            words += QStringLiteral("JOUR");
    }
    if (window.ByKind())
        words.prepend(QStringLiteral("TYPE "));
    if (words.isEmpty())
        return {};
    const QString note =
        window.AutoClose() ? QStringLiteral("Fermeture automatique activée") : QString();
    const QString tab =
        window.innerTabIndex() == 0 ? QStringLiteral("Fichiers") : QStringLiteral("Dossiers");
    const QString summary = QStringLiteral("Voulez-vous ranger par ") + words +
                            QStringLiteral("\r\n\r\n les ") + QString::number(count) +
                            QStringLiteral(" \"") + tab +
                            QStringLiteral("\" présents dans le dossier ") + window.RootFolder() +
                            QStringLiteral("\r\n\r\n") + note;
    // Files tab, 12 items, year and month on: "RANGEMENT des FICHIERS", then "Voulez-vous ranger
    // par ANNEE MOIS" and " les 12 "Fichiers" présents dans le dossier …".
    return QStringLiteral("RANGEMENT des ") + tab.toUpper() + QStringLiteral("\r\n\r\n") + summary;
}

namespace {

// Copy-on-write volumes, where a copy on the same volume is a clone that takes no room.
bool ClonesCopies(const QByteArray& type) {
    return type == "btrfs" || type == "xfs" || type == "bcachefs" || type == "ReFS";
}

const QString NoRoomRefusal = QStringLiteral(
    "\r\n\r\nLe rangement n'a pas commencé : rien n'a été copié. Pour ranger en déplaçant les "
    "fichiers, sans copie dans la corbeille : « Déplacer sans copie dans la corbeille » dans le "
    "menu de la liste, ou --deplacer en ligne de commande.");
const QString NoRoomOffer =
    QStringLiteral("\r\n\r\nRanger en déplaçant les fichiers, sans en garder de copie dans la "
                   "corbeille ? Sur un même disque, un déplacement ne prend aucune place, et "
                   "« Annuler le dernier rangement » les remet en place.");
const QString MovingNote =
    QStringLiteral("\r\n\r\nLes fichiers seront déplacés, sans copie dans la corbeille.");

QString sizeText(qint64 bytes) {
    const QLocale french(QLocale::French, QLocale::France);
    // One gibibyte and up is shown in Go, anything below in Mo, with one decimal and a French
    // comma: 1,610,612,736 bytes give "1,5 Go", and 524,288 bytes give "0,5 Mo".
    if (bytes >= (qint64(1) << 30))
        return french.toString(double(bytes) / double(qint64(1) << 30), 'f', 1) +
               QStringLiteral(" Go");
    return french.toString(double(bytes) / double(1 << 20), 'f', 1) + QStringLiteral(" Mo");
}

} // namespace

QString CopyProgressText(const QString& item, qint64 done, qint64 total) {
    // The percent is an integer rounded down, and a zero total gives 0 rather than a division by
    // zero. 3 GiB of 10 GiB gives 30.
    const int percent = total > 0 ? int(100 * done / total) : 0;
    return QStringLiteral("Copie de %1 : %2 sur %3 (%4 %)")
        .arg(item, sizeText(done), sizeText(total))
        .arg(percent);
}

void OrdalixExecute(SortWindow& window) {
    // The automatic timer is stopped first, so no tick fires while this run asks or works.
    window.stopTimer();
    if (RefuseSystemFolder(window))
        return;
    const bool files = window.innerTabIndex() == 0;
    // For folders, only the entries after the selected one count, as both the plan and the run
    // walk them.
    const int count =
        files ? window.fileCount() : window.folderCount() - window.folderItemIndex() - 1;
    const QString question = SortQuestion(window, count);
    if (question.isEmpty()) {
        ShowMessage(QStringLiteral("Vous n'avez pas défini de critères de tri !"));
        return;
    }
    // `move` can be switched on below when room is short and the user agrees. The run then uses it
    // in place of the window's setting.
    bool move = window.MoveFiles();
    if (files && !move) {
        // Copy then trash keeps each original until the trash is emptied: checked before the
        // question, so that a run that cannot end is not started.
        const QString shortage = SpaceShortage(window);
        if (!shortage.isEmpty()) {
            // With nobody to ask, the automatic mode refuses and points to the move option.
            if (window.AutoMode()) {
                window.showRefusal(shortage + NoRoomRefusal);
                return;
            }
            if (!ConfirmDlg(shortage + NoRoomOffer, mtWarning))
                return;
            move = true;
        }
    }
    // Confirmation is asked only for attended runs with warnings on. The plan goes in the details
    // of the box, and the moving note is added when files will be moved.
    if (!window.AutoMode() && window.Warnings() &&
        !ConfirmDlg(move && files ? question + MovingNote : question, mtConfirmation,
                    DetailsText(SortPlan(window))))
        return;
    if (window.innerTabIndex() == 0)
        RangerFichiers(window, move);
    else if (window.innerTabIndex() == 1)
        RangerDossiers(window);
    // Reached once the run returns, whatever it did: the settings are saved and the program ends.
    if (window.AutoClose()) {
        window.executeIniSave();
        TerminateApplication();
    }
}

void RangerFichiers(SortWindow& window) {
    RangerFichiers(window, window.MoveFiles());
}

void RangerFichiers(SortWindow& window, bool move) {
    // Both refusals are checked here, because the one-argument form comes straight here without
    // the checks in OrdalixExecute.
    if (RefuseSystemFolder(window) || RefuseWithoutTrash(window))
        return;
    FileRun(window, move).execute();
}

QString SpaceShortage(const SortWindow& window) {
    const QString root = window.RootFolder();
    const QStorageInfo volume(root);
    // No shortage is reported for a volume that cannot be read or one that clones its copies.
    if (!volume.isValid() || ClonesCopies(volume.fileSystemType()))
        return {};
    // On a volume of 100 GB with 60 GB free, 60 ≥ 40 and nothing is summed. With 30 GB free, 30 <
    // 70, so the files are summed.
    const qint64 free = volume.bytesAvailable();
    // The files cannot hold more than the volume holds: on one at most half full, they fit.
    if (free >= volume.bytesTotal() - free)
        return {};
    const QString program = ExeNameUpper();
    const QString top = withDelimiter(root);
    qint64 needed = 0;
    // Sums only the files the run would copy, passing over the same names it passes over.
    for (const QString& name : listing::FileNames(root)) {
        if ((top + name).contains(program, Qt::CaseInsensitive) || IsInProgressName(name))
            continue;
        needed += QFileInfo(top + name).size();
    }
    if (needed <= free)
        return {};
    return QStringLiteral("Il n'y a pas assez de place sur le disque de %1 pour copier les "
                          "fichiers à côté de leurs originaux, qui restent dans la corbeille "
                          "jusqu'à ce qu'elle soit vidée : il faut %2 libres, il reste %3.")
        .arg(root, sizeText(needed), sizeText(free));
}

void RangerDossiers(SortWindow& window) {
    if (RefuseSystemFolder(window))
        return;
    // The lock and the record come before anything is shown, so a refused run leaves the window as
    // it was.
    const undo::RunLock lock(window.RootFolder());
    undo::RunRecord record(undo::RunKind::Folders, window.RootFolder());
    if (RefuseToStart(window, lock, record))
        return;
    RunMessagePump pump;
    QStringList listRange;
    QStringList listIgnore;
    Run run(window);
    window.setPanelText(0, QStringLiteral("Patientez ..."));
    ProcessMessages();
    window.updateFolderList();
    // The list is refreshed first, so the count and the indexes below describe the folder as it is
    // now.
    const int count = window.folderCount();
    window.setGaugeMinValue(0);
    window.setGaugeMaxValue(count);
    window.showGauge();

    const int selected = window.folderItemIndex();
    const FilePlacer kinds(window, {});
    int moved = 0;
    int ignored = 0;
    LeftBehind notMoved(
        window,
        QStringLiteral(
            "%1 dossier(s) n'ont pas pu être déplacés : ils restent dans le dossier racine."));
    // Only the root's own sub-folders move: a list that shows another folder moves nothing.
    const QString root = withDelimiter(window.RootFolder());
    // With root "/data/", "/data/trip" is in the root, while "/data/trip/day" and "/data/" itself
    // are not. Case follows the platform's file-name rule.
    const auto inRoot = [&](const QString& path) {
        return path.size() > root.size() && path.startsWith(root, ordalix::FileNameCase) &&
               !path.mid(root.size()).contains(PathDelim);
    };
    for (int i = count - 1; i > selected; --i) {
        // Progress grows from 1 as `i` goes down from the last entry.
        window.setGaugeProgress(count - i);
        const QString full = window.folderItem(i);
        const QString name = lastComponent(full);
        if (!inRoot(full)) {
            notMoved.add();
            window.itemLeft(full, NotInRootReason);
            continue;
        }
        // Names shaped like the runs' own folders are only listed and counted, with no itemIgnored
        // call.
        if (SkipFolderName(name) || kinds.isKindFolder(name)) {
            listIgnore.append(name);
            ++ignored;
            continue;
        }
        // A link to a folder stays: moved, a relative one would lead elsewhere.
        if (QFileInfo(full).isSymLink()) {
            listIgnore.append(name);
            ++ignored;
            window.itemIgnored(full, FolderLinkReason);
            continue;
        }
        if (KindOnly(window)) {
            listIgnore.append(name);
            ++ignored;
            window.itemIgnored(full, FolderWithoutKindReason);
            continue;
        }
        const DateComponents date = DateComponentsOf(FileTimeStamp(full));
        // A real folder with an unreadable date is left without being counted as not moved. An
        // entry that is no longer a folder is counted, with a reason that depends on whether the
        // listed name was found.
        if (date.Year < 1900) {
            if (IsFolder(full)) {
                window.itemLeft(full, UnreadableDateReason);
            } else {
                notMoved.add(); // listed, but not found by its name or not readable
                window.itemLeft(full,
                                ListedItemNotFound() ? UnreadableNameReason : LastFileErrorText());
            }
            continue;
        }
        QString destination;
        // Stops the whole run, since the criteria alone decide this and every later folder would
        // fail the same way.
        if (!FolderDestination(window, name, date, destination)) {
            MsgDlg(NoDestinationWarning, mtWarning);
            notMoved.report();
            return;
        }
        // The record notes the folder it makes, then the move, before ShellMove runs. A record
        // line that cannot be written stops the run before that folder moves.
        const bool folderMade = record.createFolder(destination);
        // A folder that could not be made is why the move fails, not the missing folder.
        const QString folderRefusal = folderMade ? QString() : LastFileErrorText();
        // A folder that could not be made stops the run only when the record itself failed.
        // Otherwise the move is still tried, and its failure is reported with the folder's error.
        if ((!folderMade && record.failed()) ||
            !record.folderMoving(full, destination + PathDelim + name)) {
            TellNotDone(window, RecordFailureText(record, moved), mtError);
            notMoved.report();
            return;
        }
        if (ShellMove(full, destination + PathDelim + name)) {
            listRange.append(name);
            ++moved;
            window.itemSorted(full, destination);
        } else {
            const QString reason = folderMade ? LastFileErrorText() : folderRefusal;
            notMoved.add(reason);
            window.itemLeft(full, reason);
        }
        if (window.Journal())
            journal::LogFolderMove(window.RootFolder(), name, destination);
        window.setPanelText(
            0, QString::asprintf("%d dossiers rangés, %d dossiers ignorés", moved, ignored));
        // The window's messages are handled when due, so a stop request can arrive between
        // folders.
        pump.whenDue();
        if (StopRequested) {
            InfoDlg(QStringLiteral("Interruption utilisateur"));
            // With count 10 and selected 2, stopping at i = 7 leaves entries 6 to 3: 7 − 2 − 1 =
            // 4.
            window.setPanelText(0, QString::asprintf("%d fichiers restants", i - selected - 1));
            notMoved.report();
            return;
        }
    }
    // The summary box appears only for attended runs with warnings on, each list cut to 15 names.
    if (!window.AutoMode() && window.Warnings()) {
        try {
            shorten(listRange);
        } catch (const std::exception& error) {
            ShowMessage(QStringLiteral("UNIT1 : 1010 : RangerDossiers : List_Range\r\n") +
                        QString::fromLocal8Bit(error.what()));
        }
        try {
            shorten(listIgnore);
            // The names are shown as they are, never read as a format.
            InfoDlg(QString::asprintf("%d dossiers rangés\r\n\r\n", moved) + linesText(listRange) +
                    QStringLiteral("\r\n\r\n") + QString::asprintf("%d dossiers ignorés", ignored) +
                    QStringLiteral("\r\n\r\n") + linesText(listIgnore));
        } catch (const std::exception& error) {
            ShowMessage(QStringLiteral("UNIT1 : 1021 : RangerDossiers :  List_Ignore\r\n") +
                        QString::fromLocal8Bit(error.what()));
        }
    }
    // Once the loop has started, notMoved reports on every way out, so folders left behind are
    // always told.
    notMoved.report();
    window.updateFolderList();
    // The root folder is shown in the file manager only after an attended run.
    if (!window.AutoMode())
        window.openRootFolder();
}

} // namespace sorting
