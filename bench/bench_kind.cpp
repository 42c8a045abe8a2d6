// Sorting by the kind of file: 10,000 files with the extensions a downloads folder holds (one in
// twenty with an unknown one, whose content is read), by kind and year against the same files by
// year alone (`kind-cost-ratio`), and the kinds of 100,000 names decided against that sort
// (`kind-decide-ratio`). Best of bench::Rounds on each side, the sides taking turns on fresh
// files; every file is checked to land in its kind's folder.
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "FileKind.h"
#include "FormViews.h"
#include "Sorting.h"
#include "Unit1.h"
#include "outil32_Dialogs.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kNames = 100000;

class Confirming : public Dialogs::Presenter {
public:
    Dialogs::Answer present(const Dialogs::Request&) override { return Dialogs::Answer::Ok; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
};

struct Sample {
    const char* extension;
    const char* kind;
};

// Extensions as a downloads folder holds them, in about their proportions.
const Sample kKnown[] = {
    {"jpg", "Images"},     {"JPG", "Images"},     {"png", "Images"},          {"pdf", "Documents"},
    {"pdf", "Documents"},  {"docx", "Documents"}, {"xlsx", "Documents"},      {"txt", "Documents"},
    {"epub", "Documents"}, {"mp4", "Vidéos"},     {"mkv", "Vidéos"},          {"mp3", "Musique"},
    {"flac", "Musique"},   {"zip", "Archives"},   {"tar.gz", "Archives"},     {"iso", "Archives"},
    {"deb", "Programmes"}, {"exe", "Programmes"}, {"AppImage", "Programmes"}, {"sh", "Programmes"}};

// Unknown extensions and the content that tells their kind.
struct Unknown {
    const char* extension;
    QByteArray content;
    const char* kind;
};
const QList<Unknown>& unknowns() {
    static const QList<Unknown> all{
        {"octets", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(2032, 0),
         "Images"},
        {"dat", "%PDF-1.4\n" + QByteArray(2039, 'p'), "Documents"},
        {"blob", QByteArray::fromHex("504b030414000000080000000000") + QByteArray(2034, 'z'),
         "Archives"},
        {"run1", "#!/bin/sh\necho bonjour\n" + QByteArray(2025, '#'), "Programmes"}};
    return all;
}

QString nameOf(int i, QString* kind = nullptr) {
    // One in twenty with an unknown extension.
    if (i % 20 == 7) {
        const Unknown& unknown = unknowns()[(i / 20) % unknowns().size()];
        if (kind)
            *kind = QString::fromUtf8(unknown.kind);
        return QString::asprintf("telechargement-%06d.%s", i, unknown.extension);
    }
    const Sample& sample = kKnown[i % std::size(kKnown)];
    if (kind)
        *kind = QString::fromUtf8(sample.kind);
    return QString::asprintf("fichier-%06d.%s", i, sample.extension);
}

bool makeFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray plain(2048, 'x');
    for (int i = 0; i < kFiles; ++i) {
        const QString name = nameOf(i);
        const QByteArray& content =
            i % 20 == 7 ? unknowns()[(i / 20) % unknowns().size()].content : plain;
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    return bench::settle(folder);
}

double runSeconds(TForm1& form, const QString& root, bool byKind) {
    form.JvDirectoryEdit1->setDirectory(root);
    form.chk_TYPE->setChecked(byKind);
    QApplication::processEvents();
    FormSortWindow view(form);
    QElapsedTimer clock;
    clock.start();
    sorting::RangerFichiers(view);
    return clock.nsecsElapsed() / 1e9;
}

// Every file in its kind's folder.
bool sortedByKind(const QString& root) {
    QHash<QString, QString> folderOf; // name -> the folder below the root it lies in
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        folderOf.insert(it.fileName(), path.mid(root.size() + 1).section(u'/', 0, 0));
    }
    for (int i = 0; i < kFiles; ++i) {
        QString kind;
        const QString name = nameOf(i, &kind);
        if (folderOf.value(name) != kind)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/bench-kind-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a work folder\n");
        return 1;
    }
    bench::FreshTmpfs volume(work.path(), qint64(2) << 30);
    std::printf("tmpfs: %d\n", volume.mounted() ? 1 : 0);
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath("data")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(work.filePath("state")));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QDir().mkpath(work.filePath("data"));

    Confirming confirming;
    Dialogs::setPresenter(&confirming);
    TForm1 form;
    form.show();
    form.chk_A->setChecked(true);
    form.chk_AUTO->setCheckedSilently(true); // no report, no file manager
    const auto emptyTrash = [&] {
        QDir(work.filePath(QStringLiteral(".Trash-%1").arg(::getuid()))).removeRecursively();
        QDir(work.filePath(QStringLiteral("data/Trash"))).removeRecursively();
    };
    const QString year = work.filePath("annee");
    const QString kind = work.filePath("type");
    bench::Side byYear;
    bench::Side byKind;
    bool placed = true;
    for (int round = 0; round < bench::Rounds; ++round) {
        QDir(year).removeRecursively();
        QDir(kind).removeRecursively();
        emptyTrash();
        if (!makeFolder(year) || !makeFolder(kind)) {
            std::fprintf(stderr, "cannot create the files\n");
            return 1;
        }
        // Each side starts from an empty trash, which the other filled.
        byYear.add(runSeconds(form, year, false));
        emptyTrash();
        byKind.add(runSeconds(form, kind, true));
        placed = placed && sortedByKind(kind);
    }
    Dialogs::setPresenter(nullptr);
    if (!placed) {
        std::fprintf(stderr, "some files are not in their kind's folder\n");
        return 1;
    }

    // The names alone: what every file of a run pays, its content aside.
    QStringList names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i)
        names.append(nameOf(i));
    const filekind::KindTable table = filekind::KindTable::builtIn();
    int known = 0;
    const double decide = bench::bestSeconds(bench::Rounds, [&] {
        known = 0;
        for (const QString& name : std::as_const(names))
            known += table.kindOfName(name).isEmpty() ? 0 : 1;
    });
    if (known != kNames - kNames / 20 || byYear.best() <= 0 || byKind.best() <= 0) {
        std::fprintf(stderr, "cannot measure (%d names of a known kind)\n", known);
        return 1;
    }
    bench::print("year-run-seconds", byYear.best());
    bench::print("kind-year-run-seconds", byKind.best());
    bench::print("decide-100k-names-seconds", decide);
    bench::print("kind-cost-ratio", byKind.best() / byYear.best());
    bench::print("kind-decide-ratio", decide / byKind.best());
    return 0;
}
