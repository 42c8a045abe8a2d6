/*
 * Builds the kind table in force from the built-in one and the settings file's [TYPES] section,
 * checking each line. sectionLines parses the file and yields each key line of the section with
 * its line number. LoadKinds checks each key as a folder name with FolderNameProblem and splits
 * its value into extensions. It applies them to the built-in table only after dropping every
 * extension named more than once. Problems are gathered with their line numbers and sorted to read
 * in file order, and TableText turns a table back into one text line per kind.
 */
#include "KindSettings.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

#include "profile_document.h"
#include "profile_text.h"

namespace filekind {

namespace {

namespace profile = ordalix::profile;

struct KindLine {
    int number = 0; // from 1
    QString key;
    QString value;
};

QString text(const std::u16string& units) {
    return QString::fromStdU16String(units);
}

// The key lines of the section, with their line numbers.
std::vector<KindLine> sectionLines(const QString& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = input.readAll();
    const profile::Document doc = profile::parse(std::string(bytes.constData(), bytes.size()));
    const profile::Section* section =
        doc.findSection(profile::fold(SettingsSection.toStdU16String()));
    if (!section)
        return {};
    std::vector<KindLine> lines;
    int number = 1;
    // Counting starts at the file's first line, past any byte-order mark, so numbers match the
    // file's own lines; only key lines from the section's body on are kept, its header excluded.
    for (std::size_t at = doc.bomSize; at < section->end && at < doc.bytes.size(); ++number) {
        const profile::Line line = doc.lineAt(at);
        if (at >= section->body && line.kind == profile::Line::Key)
            lines.push_back(
                {number, text(doc.decodeUnits(line, line.nameUnit, line.nameEndUnit)).trimmed(),
                 text(profile::readValue(doc.decodeUnits(line, line.valueUnit, line.valueEndUnit)))
                     .trimmed()});
        // Stops when a line does not lead further on, so the walk cannot loop in place.
        if (line.next <= at)
            break;
        at = line.next;
    }
    return lines;
}

// "epub", ".epub" and "*.epub" name one extension.
QString extensionOf(QString word) {
    word = word.trimmed().toLower();
    // Only one prefix is removed: "*.epub" and ".epub" both give "epub", while "..epub" gives
    // ".epub".
    if (word.startsWith(QStringLiteral("*.")))
        word.remove(0, 2);
    else if (word.startsWith(u'.'))
        word.remove(0, 1);
    return word;
}

QString where(const QString& file, int line) {
    return QStringLiteral("%1, section [%2], ligne %3 : ").arg(file, SettingsSection).arg(line);
}

} // namespace

QString FolderNameProblem(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("nom vide");
    if (name == u"." || name == u"..")
        return QStringLiteral("« %1 » désigne un dossier existant").arg(name);
    static const QString forbidden = QStringLiteral("/\\<>:\"|?*");
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\')
            return QStringLiteral("un séparateur de dossiers (%1) n'a pas sa place dans un nom")
                .arg(c);
        // Control characters below 0x20 are refused along with the listed ones.
        if (forbidden.contains(c) || c.unicode() < 0x20)
            return QStringLiteral("le caractère « %1 » est interdit sous Windows").arg(c);
    }
    if (name.endsWith(u'.') || name.endsWith(u' '))
        return QStringLiteral("un nom ne finit ni par un point ni par une espace sous Windows");
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
        QRegularExpression::CaseInsensitiveOption);
    // The reserved test looks at the trimmed part before the first dot, so "CON.txt" and "nul
    // .log" are both refused.
    if (reserved.match(name.section(u'.', 0, 0).trimmed()).hasMatch())
        return QStringLiteral("« %1 » est un nom réservé par Windows")
            .arg(name.section(u'.', 0, 0));
    return {};
}

LoadedKinds LoadKinds(const QString& settingsFile) {
    LoadedKinds loaded{KindTable::builtIn(), {}};
    struct Assignment {
        QString kind;
        QString extension;
        int line;
    };
    std::vector<Assignment> assignments;
    // Problems by line, told in the file's order.
    std::vector<std::pair<int, QString>> problems;
    for (const KindLine& line : sectionLines(settingsFile)) {
        const QString at = where(settingsFile, line.number);
        // The key becomes a folder name, so a bad one drops the whole line and none of its
        // extensions are taken.
        const QString problem = FolderNameProblem(line.key);
        if (!problem.isEmpty()) {
            problems.emplace_back(
                line.number, at + QStringLiteral("« %1 » ne peut pas être un nom de dossier (%2) ; "
                                                 "ses extensions gardent leur type habituel.")
                                      .arg(line.key, problem));
            continue;
        }
        // Semicolons, commas and whitespace separate extensions, a run of them counting as one:
        // "epub; mobi,,azw3" gives three words.
        static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
        const QStringList words = line.value.split(separators, Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            problems.emplace_back(line.number,
                                  at + QStringLiteral("« %1 » ne donne aucune extension ; "
                                                      "la ligne est sans effet.")
                                           .arg(line.key));
            continue;
        }
        for (const QString& word : words) {
            const QString extension = extensionOf(word);
            // An extension must pass the same name checks as a folder: one holding a separator, a
            // forbidden character or a trailing dot is dropped.
            if (extension.isEmpty() || !FolderNameProblem(extension).isEmpty()) {
                problems.emplace_back(line.number,
                                      at + QStringLiteral("« %1 » n'est pas une extension "
                                                          "; elle est ignorée.")
                                               .arg(word));
                continue;
            }
            assignments.push_back({line.key, extension, line.number});
        }
    }
    // An extension named twice keeps its built-in kind: neither line is taken for the other.
    QHash<QString, int> firstLine;
    QSet<QString> twice;
    for (const Assignment& assignment : assignments) {
        const auto first = firstLine.constFind(assignment.extension);
        if (first == firstLine.cend()) {
            firstLine.insert(assignment.extension, assignment.line);
            continue;
        }
        twice.insert(assignment.extension);
        // An equal line number means the word repeats within one line, as in "epub;epub".
        const QString earlier = *first == assignment.line
                                    ? QStringLiteral("plus haut sur cette ligne")
                                    : QStringLiteral("ligne %1").arg(*first);
        problems.emplace_back(
            assignment.line,
            where(settingsFile, assignment.line) +
                QStringLiteral("l'extension « %1 » est déjà nommée %2 ; elle garde "
                               "son type habituel.")
                    .arg(assignment.extension, earlier));
    }
    // Applied in file order, each assignment takes its extension away from the built-in kind.
    for (const Assignment& assignment : assignments) {
        if (!twice.contains(assignment.extension))
            loaded.table.assign(assignment.kind, {assignment.extension});
    }
    // The repeat problems were added after all the others, so a stable sort by line restores file
    // order and keeps each line's problems in the order found.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [line, problem] : problems)
        loaded.problems.append(problem);
    return loaded;
}

QStringList TableText(const KindTable& table) {
    QStringList lines;
    for (const QString& kind : table.kinds()) {
        const QStringList extensions = table.extensionsOf(kind);
        // Autres is always listed, since everything unknown falls to it; any other kind left with
        // no extension, all of them taken by settings lines, is not printed.
        if (kind == OtherKind)
            lines.append(QStringLiteral("%1 : %2").arg(
                kind, extensions.isEmpty() ? QStringLiteral("tout le reste")
                                           : extensions.join(QStringLiteral(", ")) +
                                                 QStringLiteral(", et tout le reste")));
        else if (!extensions.isEmpty())
            lines.append(
                QStringLiteral("%1 : %2").arg(kind, extensions.join(QStringLiteral(", "))));
    }
    return lines;
}

} // namespace filekind
