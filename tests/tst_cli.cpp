// The command line as scripts use it: the installed program started with options, without a
// display, its exit status, its two outputs and the tree it leaves.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <filesystem>
#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "CommandLine.h"
#include "ProgramRun.h"
#include "TempVolume.h"
#include "TestFiles.h"
#include "WindowTest.h"

namespace {

const QDateTime kMay6(QDate(2023, 5, 6), QTime(12, 0));
const QDateTime kNov30(QDate(2024, 11, 30), QTime(9, 0));
const QDateTime kNov2(QDate(2024, 11, 2), QTime(9, 0));
const QDateTime kJan15(QDate(2022, 1, 15), QTime(9, 0));
const QDateTime kJul4(QDate(2021, 7, 4), QTime(9, 0));

using ProgramRun::entriesOf;
using ProgramRun::Result;
using ProgramRun::stateOf;

#ifndef _WIN32
// Which file a path names (a link's own): a file moved keeps it, a copy does not.
ino_t inode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
}
#endif

// The contents of every file below the folders.
QMultiMap<QByteArray, QString> contentsOf(const QStringList& folders) {
    QMultiMap<QByteArray, QString> contents;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            contents.insert(TestFiles::read(path), path);
        }
    }
    return contents;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void windowOrCommand_data();
    void windowOrCommand();

    void invocations_data();
    void invocations();
    void undoTakesTheRunBack();
    void undoNamesWhatItLeaves();
    void undoOfAnotherFolderIsRefused_data();
    void undoOfAnotherFolderIsRefused();
    void helpTellsWhatTheUndoTakesBack();
    void filePlanNamesWhatItReplaces_data();
    void filePlanNamesWhatItReplaces();
    void replacedFilesAreCountedAndJournaled_data();
    void replacedFilesAreCountedAndJournaled();
    void systemFolderIsRefused();
    void fileInUseIsNamedAndLeft();
    void downloadsInProgressAreNamedAndLeft();
    void originalsTheTrashRefusesAreNamedInOrder();
    void runActsAsOneFileAfterTheOther();
    void sortsWhereNoThreadCanBeHad();
    void journalThatCannotBeWrittenEndsTheRun();
    void signalStopsAtTheNextStep();
    void progressOnlyOnATerminal();
    void kindsFromTheFolderSettings();
    void undoWaitsForItsVolume();
    void noCopyWithoutATrash_data();
    void noCopyWithoutATrash();
    void readOnlyVolumeSaysSo_data();
    void readOnlyVolumeSaysSo();
    void shareSortAndUndo_data();
    void shareSortAndUndo();
    void shareCutOffMidRun();
    void fullVolumeRefusedThenMoved();
    void movingTakesOnlyWhatCanMove();

private:
    Result run(const QStringList& arguments, const QString& input = {});
    QProcessEnvironment environment() const {
        return ProgramRun::environment(m_work->filePath("data"), m_work->filePath("state"));
    }
    // Paths in the system's form, as the program names them.
    QString path(const QString& relative) const {
        return TestFiles::native(m_root + "/" + relative);
    }
    void makeFixture();

    QTemporaryDir m_programDir;
    QString m_program;
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_root;
    QStringList m_fixture;
};

void TestCli::initTestCase() {
    QVERIFY(m_programDir.isValid());
    m_program = ProgramRun::install(ORDALIX_PROGRAM, m_programDir.path());
    QVERIFY(!m_program.isEmpty());
}

void TestCli::init() {
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_root = m_work->filePath("root");
    makeFixture();
    m_fixture = entriesOf(m_root);
}

void TestCli::makeFixture() {
    // Each file holds its own first path, so that wherever it ends up it can be told.
    const QList<std::pair<QString, QDateTime>> files{
        {"a.txt", kMay6},         {"b.jpg", kNov30},       {"Zèbre.pdf", kNov2},
        {"noext", kNov2},         {".cache.txt", kNov2},   {"zqtrieur.txt", kNov2},
        {"photos/p1.png", kNov2}, {"Voyage/a.txt", kNov2}, {"Voyage/sub/v1.txt", kNov2},
        {"2020/old.txt", kNov2},  {"x/y.txt", kNov2}};
    for (const auto& [name, time] : files) {
        QVERIFY(TestFiles::write(path(name), name.toUtf8()));
        QVERIFY(TestFiles::setModified(path(name), time));
    }
    QVERIFY(TestFiles::hide(path(".cache.txt")));
    for (const auto& [name, time] : QList<std::pair<QString, QDateTime>>{{"photos", kJan15},
                                                                         {"Voyage/sub", kJul4},
                                                                         {"Voyage", kJul4},
                                                                         {"2020", kJan15},
                                                                         {"x", kJan15}})
        QVERIFY(TestFiles::setModified(path(name), time));
}

Result TestCli::run(const QStringList& arguments, const QString& input) {
    return ProgramRun::run(m_program, arguments, environment(), m_work->path(), input);
}

void TestCli::windowOrCommand_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("command");
    QTest::newRow("nothing") << QStringList{} << false;
    QTest::newRow("a folder") << QStringList{"photos"} << false;
    QTest::newRow("a lone dash") << QStringList{"-"} << false;
    QTest::newRow("session restart") << QStringList{"-session", "1abc", "photos"} << false;
    QTest::newRow("toolkit options")
        << QStringList{"-platform", "xcb", "-style=Fusion", "-reverse"} << false;
    QTest::newRow("a sort") << QStringList{"-f", "-c", "A", "photos"} << true;
    QTest::newRow("help") << QStringList{"--help"} << true;
    QTest::newRow("an option after a toolkit one") << QStringList{"-platform", "xcb", "-n"} << true;
    QTest::newRow("unknown option") << QStringList{"--tout"} << true;
}

void TestCli::windowOrCommand() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, command);
    QCOMPARE(cli::WantsCommand(QStringList{"ordalix"} + arguments), command);
}

void TestCli::invocations_data() {
    QTest::addColumn<QStringList>("arguments"); // "{root}" stands for the fixture's folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");       // a piece of standard output
    QTest::addColumn<QString>("err");       // a piece of standard error; empty: nothing there
    QTest::addColumn<QStringList>("gone");  // entries of the fixture no longer there
    QTest::addColumn<QStringList>("added"); // entries that were not there

    const QStringList rootFiles{"Zèbre.pdf", "a.txt", "b.jpg"};
    const QString three = "3 fichier(s) rangé(s), 1 ignoré(s), 0 laissé(s) en place";
    QTest::newRow("letter") << QStringList{"--fichiers", "--criteres", "lettre", "{root}"} << 0
                            << three << "" << rootFiles
                            << QStringList{"Z/", "Z/Zèbre.pdf", "a/", "a/a.txt", "b/", "b/b.jpg"};
    // As in the window, the letter wins over the dates; the command says so, and still runs.
    const QString letterWins = "seul le critère « lettre » est utilisé";
    QTest::newRow("letter wins over dates")
        << QStringList{"-f", "-c", "L,A", "{root}"} << 0 << three << letterWins << rootFiles
        << QStringList{"Z/", "Z/Zèbre.pdf", "a/", "a/a.txt", "b/", "b/b.jpg"};
    QTest::newRow("letter wins over dates, in words")
        << QStringList{"-f", "-c", "jour,lettre", "{root}"} << 0 << three << letterWins << rootFiles
        << QStringList{"Z/", "Z/Zèbre.pdf", "a/", "a/a.txt", "b/", "b/b.jpg"};
    QTest::newRow("folders: letter wins over dates")
        << QStringList{"-d", "-c", "LAM", "{root}"} << 0
        << "2 dossier(s) rangé(s), 2 ignoré(s), 0 laissé(s) en place" << letterWins
        << QStringList{"Voyage/",           "Voyage/a.txt", "Voyage/sub/",
                       "Voyage/sub/v1.txt", "photos/",      "photos/p1.png"}
        << QStringList{"V/", "V/Voyage/", "V/Voyage/a.txt", "V/Voyage/sub/", "V/Voyage/sub/v1.txt",
                       "p/", "p/photos/", "p/photos/p1.png"};
    QTest::newRow("year") << QStringList{"-f", "-c", "annee", "{root}"} << 0 << three << ""
                          << rootFiles
                          << QStringList{"2023/", "2023/a.txt", "2024/", "2024/Zèbre.pdf",
                                         "2024/b.jpg"};
    QTest::newRow("year month") << QStringList{"-f", "-c", "AM", "{root}"} << 0 << three << ""
                                << rootFiles
                                << QStringList{"2023/",        "2023/05/", "2023/05/a.txt",
                                               "2024/",        "2024/11/", "2024/11/Zèbre.pdf",
                                               "2024/11/b.jpg"};
    QTest::newRow("year month day")
        << QStringList{"-f", "-c", "année,mois,jour", "{root}"} << 0 << three << "" << rootFiles
        << QStringList{"2023/",       "2023/05/",        "2023/05/06/", "2023/05/06/a.txt",
                       "2024/",       "2024/11/",        "2024/11/02/", "2024/11/02/Zèbre.pdf",
                       "2024/11/30/", "2024/11/30/b.jpg"};
    QTest::newRow("month") << QStringList{"-f", "-c", "mois", "{root}"} << 0 << three << ""
                           << rootFiles
                           << QStringList{"05/", "05/a.txt", "11/", "11/Zèbre.pdf", "11/b.jpg"};
    QTest::newRow("month day") << QStringList{"-f", "-c", "mj", "{root}"} << 0 << three << ""
                               << rootFiles
                               << QStringList{"05/",    "05/06/",     "05/06/a.txt",
                                              "11/",    "11/02/",     "11/02/Zèbre.pdf",
                                              "11/30/", "11/30/b.jpg"};
    QTest::newRow("day") << QStringList{"-f", "-c", "J", "{root}"} << 0 << three << "" << rootFiles
                         << QStringList{"02/",      "02/Zèbre.pdf", "06/",
                                        "06/a.txt", "30/",          "30/b.jpg"};
    QTest::newRow("capture date falls back on the last change")
        << QStringList{"-f", "-c", "A", "--prise-de-vue", "{root}"} << 0 << three << "" << rootFiles
        << QStringList{"2023/", "2023/a.txt", "2024/", "2024/Zèbre.pdf", "2024/b.jpg"};
    QTest::newRow("journal") << QStringList{"-f", "-c", "A", "--journal", "{root}"} << 0 << three
                             << "" << rootFiles
                             << QStringList{"2023/",
                                            "2023/a.txt",
                                            "2024/",
                                            "2024/Zèbre.pdf",
                                            "2024/b.jpg",
                                            "ZQTRIEUR_LOG/",
                                            "ZQTRIEUR_LOG/_JOURNAL.LOG",
                                            "ZQTRIEUR_LOG/_TRACE.LOG"};
    QTest::newRow("year and day lead nowhere")
        << QStringList{"-f", "-c", "A,J", "{root}"} << 2 << ""
        << "ajoutez le mois" << QStringList{} << QStringList{};

    const QStringList folders{"Voyage/",           "Voyage/a.txt", "Voyage/sub/",
                              "Voyage/sub/v1.txt", "photos/",      "photos/p1.png"};
    const QString two = "2 dossier(s) rangé(s), 2 ignoré(s), 0 laissé(s) en place";
    QTest::newRow("folders by year") << QStringList{"--dossiers", "-c", "A", "{root}"} << 0 << two
                                     << "" << folders << QStringList{"2021/",
                                                                     "2021/Voyage/",
                                                                     "2021/Voyage/a.txt",
                                                                     "2021/Voyage/sub/",
                                                                     "2021/Voyage/sub/v1.txt",
                                                                     "2022/",
                                                                     "2022/photos/",
                                                                     "2022/photos/p1.png"};
    QTest::newRow("folders by letter")
        << QStringList{"-d", "-c", "L", "{root}"} << 0 << two << "" << folders
        << QStringList{"V/", "V/Voyage/", "V/Voyage/a.txt", "V/Voyage/sub/", "V/Voyage/sub/v1.txt",
                       "p/", "p/photos/", "p/photos/p1.png"};
    QTest::newRow("folders by year and month")
        << QStringList{"-d", "-c", "AM", "{root}"} << 0 << two << "" << folders
        << QStringList{"2021/",
                       "2021/07/",
                       "2021/07/Voyage/",
                       "2021/07/Voyage/a.txt",
                       "2021/07/Voyage/sub/",
                       "2021/07/Voyage/sub/v1.txt",
                       "2022/",
                       "2022/01/",
                       "2022/01/photos/",
                       "2022/01/photos/p1.png"};

    // By kind: its folder outermost, the other criteria below; folders have no kind.
    QTest::newRow("kind") << QStringList{"-f", "-c", "type", "{root}"} << 0 << three << ""
                          << rootFiles
                          << QStringList{"Documents/", "Documents/Zèbre.pdf", "Documents/a.txt",
                                         "Images/", "Images/b.jpg"};
    QTest::newRow("kind and year, dry run")
        << QStringList{"-f", "-c", "T,A", "-n", "{root}"} << 0 << "Zèbre.pdf → Documents/2024\n"
        << "" << QStringList{} << QStringList{};
    QTest::newRow("folders by kind alone stay")
        << QStringList{"-d", "-c", "type", "{root}"} << 0
        << "0 dossier(s) rangé(s), 4 ignoré(s), 0 laissé(s) en place"
        << "Voyage (un dossier n'a pas de type de fichier" << QStringList{} << QStringList{};
    QTest::newRow("folders by kind alone, dry run")
        << QStringList{"-dn", "-c", "T", "{root}"} << 0
        << "photos (laissé : un dossier n'a pas de type de fichier"
        << "" << QStringList{} << QStringList{};
    QTest::newRow("kinds in force")
        << QStringList{"--types"} << 0 << "  Archives : 7z, arj, bz2, cab,"
        << "" << QStringList{} << QStringList{};

    // The top folder's a.txt is replaced by Voyage's, and goes to the trash.
    QTest::newRow("flatten") << QStringList{"--aplatir", "{root}"} << 0 << "0 laissé(s) en place"
                             << "fichiers présents ou déplacés"
                             << QStringList{"2020/old.txt", "Voyage/a.txt", "Voyage/sub/v1.txt",
                                            "photos/p1.png", "x/y.txt"}
                             << QStringList{"old.txt", "p1.png", "v1.txt", "y.txt"};

    // A plan on standard output, and the tree left byte for byte as it was.
    const QList<std::tuple<const char*, QStringList, QString>> dryRuns{
        {"dry run of the files", {"-f", "-c", "AM", "--simulation", "{root}"}, "a.txt → 2023/05\n"},
        {"dry run of the folders", {"-n", "-d", "-c", "L", "{root}"}, "photos → p\n"},
        {"dry run of the flatten", {"-an", "{root}"}, "Voyage/a.txt → root (remplace a.txt)\n"}};
    for (const auto& [name, arguments, line] : dryRuns)
        QTest::newRow(name) << arguments << 0 << line << "" << QStringList{} << QStringList{};

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--criteres"
                          << "" << QStringList{} << QStringList{};
    QTest::newRow("version") << QStringList{"--version"} << 0 << "ordalix "
                             << "" << QStringList{} << QStringList{};
    QTest::newRow("unknown option") << QStringList{"--tout", "{root}"} << 2 << ""
                                    << "option inconnue : --tout" << QStringList{} << QStringList{};
    QTest::newRow("no action") << QStringList{"-n", "{root}"} << 2 << ""
                               << "dites ce qu'il faut faire" << QStringList{} << QStringList{};
    QTest::newRow("two actions") << QStringList{"-f", "-a", "-c", "A", "{root}"} << 2 << ""
                                 << "une seule action" << QStringList{} << QStringList{};
    QTest::newRow("no criteria") << QStringList{"-f", "{root}"} << 2 << ""
                                 << "--criteres" << QStringList{} << QStringList{};
    QTest::newRow("unknown criteria") << QStringList{"-f", "-c", "semaine", "{root}"} << 2 << ""
                                      << "critères inconnus" << QStringList{} << QStringList{};
    QTest::newRow("unknown criteria name the kind")
        << QStringList{"-f", "-c", "types", "{root}"} << 2 << ""
        << "(lettre, annee, mois, jour, type, ou L, A, M, J, T)" << QStringList{} << QStringList{};
    QTest::newRow("criteria without a value")
        << QStringList{"{root}", "-f", "-c"} << 2 << ""
        << "attend une valeur" << QStringList{} << QStringList{};
    // The watcher's own options, refused before anything is watched.
    const QList<std::pair<QStringList, QString>> watchUsage{
        {{"--surveiller", "--attente", "0", "{root}"}, "de 1 à 86400"},
        {{"--surveiller", "--attente", "vite", "{root}"}, "de 1 à 86400"},
        {{"--surveiller", "{root}", "--attente"}, "attend une valeur"},
        {{"-f", "-c", "A", "--attente", "5", "{root}"}, "--attente ne sert qu'à --surveiller"},
        {{"--surveiller", "-n", "{root}"}, "--simulation ne sert pas à --surveiller"},
        {{"--surveiller", "-c", "AJ", "{root}"}, "ne vont pas l'un sans l'autre"}};
    for (const auto& [arguments, error] : watchUsage)
        QTest::addRow("watch: %s", qPrintable(arguments.mid(1).join(u' ')))
            << arguments << 2 << "" << error << QStringList{} << QStringList{};
    QTest::newRow("no folder") << QStringList{"-f", "-c", "A"} << 2 << ""
                               << "indiquez le dossier" << QStringList{} << QStringList{};
    QTest::newRow("missing folder") << QStringList{"-f", "-c", "A", "{root}/absent"} << 2 << ""
                                    << "n'existe pas" << QStringList{} << QStringList{};
    // A file where a folder is expected is named as such, not as missing.
    for (const QStringList& action : {QStringList{"-f", "-c", "AM"}, QStringList{"-d", "-c", "L"},
                                      QStringList{"-a"}, QStringList{"--annuler"}})
        QTest::addRow("a file is no folder: %s", qPrintable(action.first()))
            << action + QStringList{"{root}/a.txt"} << 2 << ""
            << "« {root}/a.txt » n'est pas un dossier." << QStringList{} << QStringList{};
    // The window needs a screen: said in French, with the way to work without one.
    QTest::newRow("the window without a display")
        << QStringList{"{root}"} << 2 << ""
        << "aucun écran n'est disponible" << QStringList{} << QStringList{};
    QTest::newRow("the window without a display, no folder")
        << QStringList{} << 2 << ""
        << "ordalix --fichiers --criteres" << QStringList{} << QStringList{};
}

void TestCli::invocations() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, added);
#ifdef _WIN32
    if (QByteArray(QTest::currentDataTag()).startsWith("the window without a display"))
        QSKIP("Windows always has a desktop: the window opens there");
#endif
    const QMap<QString, QString> before = stateOf(m_root);
    const auto originals = contentsOf({m_root});
    arguments.replaceInStrings("{root}", m_root);
    err.replace("{root}", m_root);
    out = TestFiles::native(out); // the plans name folders in the system's form

    const Result result = run(arguments);
    QCOMPARE(result.status, status);
    QVERIFY2(result.out.contains(out), qPrintable(result.out));
    QVERIFY2(err.isEmpty() ? result.err.isEmpty() : result.err.contains(err),
             qPrintable(result.err));
    if (status != 0)
        QVERIFY(result.out.isEmpty());

    QStringList expected = m_fixture;
    for (const QString& entry : gone)
        expected.removeAll(entry);
    expected += added;
    expected.sort();
    QCOMPARE(entriesOf(m_root), expected);
    if (gone.isEmpty() && added.isEmpty())
        QCOMPARE(stateOf(m_root), before); // nothing touched, not even a time stamp
    // Nothing is lost: every original content is in the tree or in the trash.
    const auto now = contentsOf({m_root, m_work->filePath("data/Trash/files")});
    for (const QByteArray& content : originals.keys())
        QVERIFY2(now.contains(content), content.constData());
}

void TestCli::undoTakesTheRunBack() {
    const QMap<QString, QString> before = stateOf(m_root);
    QCOMPARE(run({"-f", "-c", "AMJ", m_root}).status, 0);
    const QDate day = QDate::currentDate();
    QCOMPARE(run({"-d", "-c", "L", m_root}).status, 0);
    const QMap<QString, QString> sorted = stateOf(m_root);

    // The dry run says what would come back and changes nothing; its date is French whatever
    // the system's language.
    Result plan = run({"--annuler", "--simulation"});
    QCOMPARE(plan.status, 0);
    QVERIFY2(plan.out.contains("2 éléments à remettre en place"), qPrintable(plan.out));
    QVERIFY2(plan.out.contains("le " + day.toString("dd/MM/yyyy") + " à "), qPrintable(plan.out));
    QCOMPARE(stateOf(m_root), sorted);

    // The last run (the folders) first, then the one before it.
    Result undone = run({"-u", m_root});
    QCOMPARE(undone.status, 0);
    QVERIFY2(undone.out.contains("2 éléments remis en place"), qPrintable(undone.out));
    undone = run({"-u"});
    QCOMPARE(undone.status, 0);
    QVERIFY2(undone.out.contains("3 éléments remis en place"), qPrintable(undone.out));
    QCOMPARE(stateOf(m_root), before);

    const Result nothing = run({"-u"});
    QCOMPARE(nothing.status, 0);
    QVERIFY(nothing.out.contains("Aucun rangement à annuler"));
}

// An undo while the run's volume is away does nothing and keeps the record: once the volume is
// back, the run is taken back whole (it was closed, every original "gone", before).
void TestCli::undoWaitsForItsVolume() {
    TempVolume volume(TempVolume::Kind::Ext4);
    if (!volume.mounted())
        QSKIP("an ext4 volume of the test's own cannot be mounted here");
    const QString folder = volume.filePath("photos");
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(TestFiles::write(folder + "/" + name, name));
    const QMap<QString, QString> before = stateOf(folder);
    QCOMPARE(run({"-f", "-c", "L", folder}).status, 0);
    QVERIFY(volume.unmount());

    const Result away = run({"--annuler"});
    QCOMPARE(away.status, 2);
    QVERIFY2(away.err.contains("introuvable") && away.err.contains("Rien n'a été annulé"),
             qPrintable(away.err));
    QVERIFY(volume.mountAgain());
    const Result back = run({"--annuler"});
    QCOMPARE(back.status, 0);
    QVERIFY2(back.out.contains("3 éléments remis en place"), qPrintable(back.out));
    QCOMPARE(stateOf(folder), before);
}

void TestCli::noCopyWithoutATrash_data() {
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no trash can be made on the volume") << "trash"
                                                        << "n'est pas un dossier à vous";
    QTest::newRow("the folder cannot be changed") << "immutable"
                                                  << "ne peut pas être modifié";
}

// A folder whose originals no trash can take is refused before the first copy: copying every
// file and keeping every original would double what it holds and sort nothing.
void TestCli::noCopyWithoutATrash() {
    QFETCH(QString, blocker);
    QFETCH(QString, reason);
#ifdef _WIN32
    QSKIP("a volume of the test's own is mounted on Linux only");
#else
    TempVolume volume;
    if (!volume.mounted())
        QSKIP("a volume of the test's own cannot be mounted here");
    const QString folder = volume.filePath("photos");
    for (const char* name : {"a.txt", "b.txt"})
        QVERIFY(TestFiles::write(folder + "/" + name, name));
    if (blocker == "trash") {
        // Where the volume's own trash folder would be made, a file.
        QVERIFY(TestFiles::write(volume.filePath(".Trash-" + QString::number(::getuid()))));
    } else if (TestFiles::run("chattr", {"+i", folder}) != 0) {
        QSKIP("chattr +i is not available here");
    }
    const auto release = qScopeGuard([&] { TestFiles::run("chattr", {"-i", folder}); });
    const QMap<QString, QString> before = stateOf(folder);
    const Result result = run({"-f", "-c", "L", folder});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("La corbeille ne peut pas prendre les originaux") &&
                 result.err.contains(reason) && result.err.contains("rien n'a été copié"),
             qPrintable(result.err));
    QCOMPARE(stateOf(folder), before);
#endif
}

void TestCli::readOnlyVolumeSaysSo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("flatten") << QStringList{"-a"}
                             << QStringList{"sous/a.txt", "sous/b.txt", "sous/plus/c.txt"};
    QTest::newRow("folder sort") << QStringList{"-d", "-c", "L"} << QStringList{"sous"};
}

// On a read-only volume each item left is named once, with the volume's reason: not the
// "introuvable" that a look at the destination, made after the refusal, used to report.
void TestCli::readOnlyVolumeSaysSo() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, left);
#ifdef _WIN32
    QSKIP("a volume of the test's own is mounted on Linux only");
#else
    TempVolume volume;
    if (!volume.mounted())
        QSKIP("a volume of the test's own cannot be mounted here");
    const QString folder = volume.filePath("photos");
    for (const char* name : {"sous/a.txt", "sous/b.txt", "sous/plus/c.txt"})
        QVERIFY(TestFiles::write(folder + "/" + name, name));
    const QMap<QString, QString> before = stateOf(folder);
    QVERIFY(volume.remount("ro"));
    const Result result = run(arguments << folder);
    QCOMPARE(result.status, 1);
    QVERIFY2(!result.err.contains("introuvable"), qPrintable(result.err));
    for (const QString& item : std::as_const(left)) {
        const QString line = "laissé en place : " + QDir::toNativeSeparators(folder + "/" + item) +
                             " (système de fichiers en lecture seule)";
        QVERIFY2(result.err.count(line) == 1, qPrintable(result.err));
    }
    QCOMPARE(result.err.count("laissé en place : "), left.size());
    QCOMPARE(stateOf(folder), before);
#endif
}

void TestCli::shareSortAndUndo_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("FUSE pass-through") << int(TempVolume::Kind::Share);
    QTest::newRow("sshfs") << int(TempVolume::Kind::SshShare);
}

// On a share, the originals go to the trash at the share's top and the undo puts back the very
// same tree.
void TestCli::shareSortAndUndo() {
#ifdef _WIN32
    QSKIP("a share of the test's own is mounted on Linux only");
#else
    QFETCH(int, kind);
    TempVolume share(static_cast<TempVolume::Kind>(kind));
    if (!share.mounted())
        QSKIP("root, /dev/fuse and the share's programs (bindfs; sshfs and sshd) are needed");
    const QString folder = share.filePath("photos");
    for (int i = 0; i < 20; ++i) {
        const QString name = folder + QStringLiteral("/p%1.jpg").arg(i);
        QVERIFY(TestFiles::write(name, name.toUtf8()));
        QVERIFY(TestFiles::setModified(name, i % 2 ? kNov2 : kMay6));
    }
    QVERIFY(TestFiles::setModified(folder, kJan15));
    const QMap<QString, QString> before = stateOf(share.underneath("photos"));

    const Result sorted = run({"-f", "-c", "A", folder});
    QCOMPARE(sorted.status, 0);
    QCOMPARE(TestFiles::entries(share.underneath("photos/2023")).size(), 10);
    QCOMPARE(TestFiles::entries(share.underneath("photos/2024")).size(), 10);
    QCOMPARE(TestFiles::entries(share.underneath(".Trash-0/files")).size(), 20);
    QVERIFY(TestFiles::entries(m_work->filePath("data/Trash/files")).isEmpty());

    const Result undone = run({"--annuler"});
    QCOMPARE(undone.status, 0);
    QVERIFY2(undone.out.contains("20 éléments remis en place"), qPrintable(undone.out));
    QCOMPARE(stateOf(share.underneath("photos")), before);
#endif
}

// A share whose server goes away during a run: each file left is told once, with the share's
// reason rather than as a name that could not be read, and none is lost.
void TestCli::shareCutOffMidRun() {
#ifdef _WIN32
    QSKIP("a share of the test's own is mounted on Linux only");
#else
    TempVolume share(TempVolume::Kind::Share);
    if (!share.mounted())
        QSKIP("bindfs, root and /dev/fuse are needed for a share of the test's own");
    // Enough files that the run is still going when the share goes.
    const int count = 3000;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names.append(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(
            TestFiles::write(share.underneath("photos/" + names.last()), names.last().toUtf8()));
        QVERIFY(TestFiles::setModified(share.underneath("photos/" + names.last()), kNov2));
    }
    QProcess program;
    program.setProcessEnvironment(environment());
    program.setWorkingDirectory(m_work->path());
    program.start(m_program, {"-f", "-c", "A", share.filePath("photos")});
    QVERIFY(program.waitForStarted());
    QDeadlineTimer deadline(60000);
    while (QDir(share.underneath("photos/2024")).isEmpty() && !deadline.hasExpired() &&
           program.state() == QProcess::Running)
        QThread::msleep(1);
    const bool cut = program.state() == QProcess::Running && share.cut();
    QVERIFY(program.waitForFinished(120000));
    const QString err = QString::fromUtf8(program.readAllStandardError());
    if (!cut)
        QSKIP("the run ended before the share could be cut");

    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(!err.contains("illisible") && !err.contains("Echec copie"),
             qPrintable(err.left(2000)));
    QCOMPARE(err.count("Le dossier racine n'est plus accessible (volume distant injoignable) : le "
                       "rangement s'arrête"),
             1);
    // Told once each, with the share's reason: the file whose copy failed, and those copied
    // whose original the trash could no longer take.
    QStringList left;
    for (const QString& line : err.split('\n')) {
        const qsizetype at = line.indexOf("laissé en place : ");
        if (at >= 0) {
            QVERIFY2(line.contains("volume distant injoignable)"), qPrintable(line));
            left.append(line.mid(at).section(" (", 0, 0));
        }
    }
    QVERIFY(!left.isEmpty());
    QCOMPARE(QSet<QString>(left.cbegin(), left.cend()).size(), left.size());
    // Each file is in its place, in its folder or in the trash, whole.
    for (const QString& name : std::as_const(names)) {
        const QStringList places{"photos/" + name, "photos/2024/" + name, ".Trash-0/files/" + name};
        int found = 0;
        for (const QString& place : places) {
            QFile file(share.underneath(place));
            if (file.open(QIODevice::ReadOnly)) {
                QCOMPARE(file.readAll(), name.toUtf8());
                ++found;
            }
        }
        QVERIFY2(found > 0, qPrintable(name));
    }
#endif
}

// Copy then trash needs room for every copy while the originals wait in the trash: a volume too
// full for them is refused before anything is copied. Moving takes no room, keeps no copy in
// the trash, and the undo puts each file back.
void TestCli::fullVolumeRefusedThenMoved() {
#ifdef _WIN32
    QSKIP("a volume of the test's own is mounted on Linux only");
#else
    TempVolume volume(TempVolume::Kind::Tmpfs, "size=1m");
    if (!volume.mounted())
        QSKIP("a volume of the test's own cannot be mounted here");
    const QString folder = volume.filePath("photos");
    const QStringList names{"a.jpg", "b.jpg", "c.jpg"};
    QHash<QString, ino_t> inodes;
    for (const QString& name : names) {
        QVERIFY(TestFiles::write(folder + "/" + name, name.toUtf8() + QByteArray(300 * 1024, 'p')));
        QVERIFY(TestFiles::setModified(folder + "/" + name, kNov2));
        inodes.insert(name, inode(folder + "/" + name));
    }
    const QMap<QString, QString> before = stateOf(folder);

    const Result plan = run({"-f", "-c", "A", "--simulation", folder});
    QVERIFY2(plan.err.contains("il faut 0,9 Mo libres"), qPrintable(plan.err));
    const Result refused = run({"-f", "-c", "A", folder});
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.err.contains("il faut 0,9 Mo libres, il reste 0,"), qPrintable(refused.err));
    QVERIFY2(refused.err.contains("--deplacer"), qPrintable(refused.err));
    QCOMPARE(stateOf(folder), before);

    const Result moved = run({"-f", "-c", "A", "--deplacer", folder});
    QCOMPARE(moved.status, 0);
    for (const QString& name : names)
        QCOMPARE(inode(folder + "/2024/" + name), inodes.value(name));
    QVERIFY(QDir(volume.filePath(".Trash-0/files")).isEmpty());

    const Result undone = run({"-u"});
    QCOMPARE(undone.status, 0);
    QVERIFY2(undone.out.contains("3 éléments remis en place"), qPrintable(undone.out));
    QCOMPARE(stateOf(folder), before);
#endif
}

void TestCli::undoNamesWhatItLeaves() {
    QCOMPARE(run({"-f", "-c", "A", m_root}).status, 0);
    QVERIFY(TestFiles::write(path("2023/a.txt"), "changed since"));
    const Result undone = run({"-u"});
    QCOMPARE(undone.status, 1);
    QVERIFY2(undone.err.contains("laissé : " + path("2023/a.txt") +
                                 " (copie modifiée depuis le rangement : "),
             qPrintable(undone.err));
    QCOMPARE(undone.err.count("laissé : "), 1);
    QVERIFY2(undone.out.contains("2 éléments remis en place"), qPrintable(undone.out));
    QCOMPARE(TestFiles::read(path("a.txt")), QByteArray("a.txt"));
    QCOMPARE(TestFiles::read(path("2023/a.txt")), QByteArray("changed since"));
}

void TestCli::undoOfAnotherFolderIsRefused_data() {
    QTest::addColumn<QString>("given"); // below the test's folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    // Nothing to take back there is no usage error; a folder mistyped is.
    QTest::newRow("another folder") << "other" << 1 << "rien n'a été annulé.";
    QTest::newRow("a missing folder") << "absent" << 2 << "n'existe pas";
    QTest::newRow("a file") << "root/2023/a.txt" << 2 << "n'est pas un dossier.";
}

void TestCli::undoOfAnotherFolderIsRefused() {
    QFETCH(QString, given);
    QFETCH(int, status);
    QFETCH(QString, err);
    QCOMPARE(run({"-f", "-c", "A", m_root}).status, 0);
    const QMap<QString, QString> sorted = stateOf(m_root);
    QVERIFY(QDir().mkpath(m_work->filePath("other")));
    const Result refused = run({"--annuler", m_work->filePath(given)});
    QCOMPARE(refused.status, status);
    QVERIFY2(refused.err.contains(err), qPrintable(refused.err));
    QVERIFY(refused.out.isEmpty());
    QCOMPARE(stateOf(m_root), sorted);
}

void TestCli::helpTellsWhatTheUndoTakesBack() {
    const Result help = run({"--help"});
    QCOMPARE(help.status, 0);
    // A folder given to --annuler only guards the last run; a stopped run is undone by hand.
    for (const char* said :
         {"Avec DOSSIER, seulement si ce", "peut ensuite être défait avec --annuler"})
        QVERIFY2(help.out.contains(QString::fromUtf8(said)), said);
    for (const char* misleading : {"--annuler le reprend", "sinon rien n'est fait)"})
        QVERIFY2(!help.out.contains(QString::fromUtf8(misleading)), misleading);
}

void TestCli::filePlanNamesWhatItReplaces_data() {
    QTest::addColumn<QString>("there"); // what a/a.txt is before the plan
    QTest::addColumn<QString>("line");
    QTest::newRow("a different file") << "different"
                                      << "a.txt → a (remplace a/a.txt)\n";
    QTest::newRow("nothing") << "nothing"
                             << "a.txt → a\n";
    // The run finds it already in its place: nothing goes to the trash.
    QTest::newRow("the same file by another name") << "hard link"
                                                   << "a.txt → a\n";
    // The run leaves it: a copy never replaces a folder.
    QTest::newRow("a folder of that name") << "folder"
                                           << "a.txt (laissé : un dossier porte son nom dans a)\n";
}

void TestCli::filePlanNamesWhatItReplaces() {
    QFETCH(QString, there);
    QFETCH(QString, line);
    const QString plan = m_work->filePath("plan");
    QVERIFY(TestFiles::write(plan + "/a.txt", "a"));
    QVERIFY(QDir().mkpath(plan + "/a"));
    if (there == "different")
        QVERIFY(TestFiles::write(plan + "/a/a.txt", "another a"));
    else if (there == "folder")
        QVERIFY(QDir().mkpath(plan + "/a/a.txt"));
    else if (there == "hard link")
        QVERIFY(QFile::exists(plan + "/a.txt") &&
                (std::filesystem::create_hard_link((plan + "/a.txt").toStdWString(),
                                                   (plan + "/a/a.txt").toStdWString()),
                 true));
    const QMap<QString, QString> before = stateOf(plan);
    const Result result = run({"-f", "-c", "L", "-n", plan});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.startsWith(TestFiles::native(line)), qPrintable(result.out));
    QCOMPARE(stateOf(plan), before);
}

void TestCli::replacedFilesAreCountedAndJournaled_data() {
    QTest::addColumn<QStringList>("arguments"); // the tree's folder last
    QTest::addColumn<QString>("summary");       // "{tree}" for the tree's folder
    QTest::addColumn<QString>("placed");        // where the a.txt the run moved lies then
    QTest::addColumn<QString>("traced");        // the trace's record for a.txt, when journaled

    const QString replacing = ", dont 1 remplaçant un fichier du même nom, mis à la corbeille";
    // a.txt of the top goes over a/a.txt; b.txt finds its folder free.
    QTest::newRow("file sort") << QStringList{"-f", "-c", "L", "--journal"}
                               << "2 fichier(s) rangé(s), 0 ignoré(s), 0 laissé(s) en place dans "
                                  "{tree}" +
                                      replacing
                               << "a/a.txt"
                               << "{tree}/a (remplace a/a.txt)";
    QTest::newRow("file sort, no name taken")
        << QStringList{"-f", "-c", "A", "--journal"}
        << "2 fichier(s) rangé(s), 0 ignoré(s), 0 laissé(s) en place dans {tree}"
        << QString::number(QDate::currentDate().year()) + "/a.txt"
        << "";
    // a/a.txt comes up over the top's a.txt; the two files of the top count as present.
    QTest::newRow("flatten") << QStringList{"-a"}
                             << "3 fichier(s) présent(s) ou ramené(s) dans {tree}, 0 laissé(s) en "
                                "place" +
                                    replacing
                             << "a.txt"
                             << "";
}

void TestCli::replacedFilesAreCountedAndJournaled() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, summary);
    QFETCH(QString, placed);
    QFETCH(QString, traced);
    const QString tree = m_work->filePath("tree");
    QVERIFY(TestFiles::write(tree + "/a.txt", "top a"));
    QVERIFY(TestFiles::write(tree + "/b.txt", "top b"));
    QVERIFY(TestFiles::write(tree + "/a/a.txt", "a below"));
    const Result result = run(arguments << tree);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out.trimmed().split(u'\n').last(),
             summary.replace("{tree}", TestFiles::native(tree)));

    // The file in place is the one the run moved; the one it replaced is in the trash.
    const bool flatten = arguments.contains("-a");
    QCOMPARE(TestFiles::read(tree + "/" + placed), QByteArray(flatten ? "a below" : "top a"));
    if (summary.contains("dont"))
        QVERIFY(contentsOf({m_work->filePath("data/Trash/files")})
                    .contains(flatten ? "top a" : "a below"));
    // The trace names what a.txt replaced, as the plan did; nothing else replaced anything.
    if (!arguments.contains("--journal"))
        return;
    const QString trace = QString::fromUtf8(TestFiles::read(tree + "/ZQTRIEUR_LOG/_TRACE.LOG"));
    QCOMPARE(trace.count("remplace"), traced.isEmpty() ? 0 : 1);
    if (!traced.isEmpty())
        QVERIFY2(trace.contains(TestFiles::native(traced.replace("{tree}", tree))),
                 qPrintable(trace));
}

void TestCli::systemFolderIsRefused() {
    // A folder of our own below a system folder's subtree, whatever it holds.
#ifdef _WIN32
    QTemporaryDir system(qEnvironmentVariable("ProgramData") + "/zq-cli-XXXXXX");
#else
    QTemporaryDir system("/var/tmp/zq-cli-XXXXXX");
#endif
    QVERIFY(system.isValid());
    QVERIFY(TestFiles::write(system.filePath("a.txt")));
    const QMap<QString, QString> before = stateOf(system.path());
    for (const QStringList& arguments :
         {QStringList{"-f", "-c", "A", system.path()}, QStringList{"-d", "-c", "L", system.path()},
          QStringList{"-a", system.path()}, QStringList{"-a", "-n", system.path()}}) {
        const Result result = run(arguments);
        QCOMPARE(result.status, 2);
        QVERIFY2(result.err.contains(TestFiles::native(system.path())), qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
    }
    QCOMPARE(stateOf(system.path()), before);
}

void TestCli::fileInUseIsNamedAndLeft() {
    // Another program keeps the file open for writing, as a download would; alone of its month.
    QVERIFY(TestFiles::write(path("log.txt"), "log.txt"));
    QVERIFY(TestFiles::setModified(path("log.txt"), kJul4));
    TestFiles::HeldForWriting writer(path("log.txt"));
    QVERIFY(writer.holding());
    const Result result = run({"-f", "-c", "AM", m_root});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("laissé en place : " + path("log.txt") +
                                 " (en cours d'écriture par un autre programme"),
             qPrintable(result.err));
    QVERIFY2(result.out.contains("3 fichier(s) rangé(s), 1 ignoré(s), 1 laissé(s) en place"),
             qPrintable(result.out));
    QCOMPARE(TestFiles::read(path("log.txt")), QByteArray("log.txt"));
    QVERIFY(QFileInfo::exists(path("2023/05/a.txt")));
    // The folders made for that file alone do not stay behind, empty.
    QVERIFY(!QFileInfo::exists(path("2021")));
}

// Downloads and saves in progress stay where they are, in the file sort and in the flatten,
// and the plans say why.
void TestCli::downloadsInProgressAreNamedAndLeft() {
    const QString reason = "(laissé : téléchargement ou enregistrement en cours : le déplacer "
                           "casserait le programme qui l'écrit)";
    for (const char* name : {"film.mp4.crdownload", "~$lettre.docx", "Voyage/sub/iso.part"}) {
        QVERIFY(TestFiles::write(path(name), "en cours"));
        QVERIFY(TestFiles::setModified(path(name), kJul4));
    }
    const Result plan = run({"-f", "-c", "AM", "--simulation", m_root});
    QCOMPARE(plan.status, 0);
    QVERIFY2(plan.out.contains("film.mp4.crdownload " + reason), qPrintable(plan.out));
    QVERIFY2(plan.out.contains("~$lettre.docx " + reason), qPrintable(plan.out));
    const Result flattenPlan = run({"-an", m_root});
    QVERIFY2(flattenPlan.out.contains(TestFiles::native("Voyage/sub/iso.part") + " " + reason),
             qPrintable(flattenPlan.out));

    const Result sorted = run({"-f", "-c", "AM", m_root});
    QVERIFY2(sorted.status == 0 || sorted.status == 1, qPrintable(sorted.err));
    QVERIFY2((sorted.out + sorted.err).contains("ignoré : " + path("film.mp4.crdownload")),
             qPrintable(sorted.out + sorted.err));
    QVERIFY(QFileInfo::exists(path("2023/05/a.txt")));
    const Result flattened = run({"--aplatir", m_root});
    QVERIFY2((flattened.out + flattened.err).contains(path("Voyage/sub/iso.part")),
             qPrintable(flattened.out + flattened.err));
    QVERIFY(QFileInfo::exists(path("v1.txt")));
    for (const char* name : {"film.mp4.crdownload", "~$lettre.docx", "Voyage/sub/iso.part"})
        QCOMPARE(TestFiles::read(path(name)), QByteArray("en cours"));
}

void TestCli::originalsTheTrashRefusesAreNamedInOrder() {
    // Many files, so that the originals go to the trash while later files are copied; a few the
    // trash cannot take, being immutable.
    const QString many = m_work->filePath("many");
    for (int i = 0; i < 60; ++i)
        QVERIFY(TestFiles::write(many + QString::asprintf("/f%02d.txt", i), QByteArray::number(i)));
    const QStringList held{"f50.txt", "f35.txt", "f10.txt"}; // in the run's order, last first
    const auto release = qScopeGuard([&] {
        for (const QString& name : held)
            TestFiles::run("chattr", {"-i", many + "/" + name});
    });
    for (const QString& name : held) {
        if (TestFiles::run("chattr", {"+i", many + "/" + name}) != 0)
            QSKIP("chattr +i is not available here");
    }
    const QMap<QString, QString> before = stateOf(many);

    const Result result = run({"-f", "-c", "L", many});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.out.contains("57 fichier(s) rangé(s), 0 ignoré(s), 3 laissé(s) en place"),
             qPrintable(result.out));
    qsizetype at = -1;
    for (const QString& name : held) {
        const QString line = "laissé en place : " + many + "/" + name + " (copié dans " + many +
                             "/f, mais l'original n'a pas pu aller à la corbeille : ";
        const qsizetype found = result.err.indexOf(line);
        QVERIFY2(found > at, qPrintable(result.err));
        at = found;
    }
    QCOMPARE(result.err.count("laissé en place"), 3);
    // Each held original stays beside its copy; every other one is in its folder only.
    QCOMPARE(TestFiles::entries(many).filter(".txt"),
             (QStringList{"f10.txt", "f35.txt", "f50.txt"}));
    QCOMPARE(TestFiles::entries(many + "/f").size(), 60);

    // Their record, written from the run and from the trash side by side, takes it all back.
    QCOMPARE(run({"-u", many}).status, 0);
    QCOMPARE(stateOf(many), before);
}

void TestCli::runActsAsOneFileAfterTheOther() {
    // The originals go to the trash while the next files are copied, yet each file finds the
    // ones before it gone: a link to a file sorted just before leads nowhere, as it would if
    // the files were sorted one after the other. Sorted from the last name: f19b.txt, then its
    // link f19a.txt, and so on.
    const QString tidy = m_work->filePath("tidy");
    QStringList sorted{"2021/"};
    for (int i = 0; i < 20; ++i) {
        const QString file = QString::asprintf("f%02db.txt", i);
        const QString link = QString::asprintf("f%02da.txt", i);
        QVERIFY(TestFiles::write(tidy + "/" + file, file.toUtf8()));
        if (!TestFiles::link(file, tidy + "/" + link))
            QSKIP("no symbolic link can be made here");
        for (const QString& name : {file, link})
            QVERIFY(TestFiles::setModified(tidy + "/" + name, kJul4));
        sorted << "2021/" + file << link;
    }
    const Result result = run({"-f", "-c", "A", tidy});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.out.contains("20 fichier(s) rangé(s), 0 ignoré(s), 20 laissé(s) en place"),
             qPrintable(result.out));
    QCOMPARE(
        result.err.count("(échec de la copie dans " + TestFiles::native(tidy + "/2021") + " : "),
        20);
    sorted.sort();
    QCOMPARE(entriesOf(tidy), sorted);
}

void TestCli::sortsWhereNoThreadCanBeHad() {
    // A user at the limit of their processes: the trash gets no thread of its own, and the run
    // sends each original there itself instead of failing.
#ifdef _WIN32
    QSKIP("setpriv, prlimit and the nobody account are Linux's");
#else
    if (::getuid() != 0 || !::getpwnam("nobody") ||
        QStandardPaths::findExecutable("setpriv").isEmpty() ||
        QStandardPaths::findExecutable("prlimit").isEmpty())
        QSKIP("setpriv, prlimit and the nobody account, run as root, are needed");
    QTemporaryDir place;
    QVERIFY(place.isValid());
    QVERIFY(QFile::setPermissions(place.path(), QFile::permissions(place.path()) | QFile::ExeOther |
                                                    QFile::ReadOther));
    const QString program = place.filePath(TestProgramName);
    QVERIFY(QFile::copy(m_program, program));
    const QString limited = place.filePath("root");
    for (int i = 0; i < 30; ++i)
        QVERIFY(TestFiles::write(limited + QString::asprintf("/f%02d.txt", i)));
    QCOMPARE(TestFiles::run("chown", {"-R", "nobody:", place.path()}), 0);

    QProcess process;
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("HOME", place.path());
    environment.insert("XDG_DATA_HOME", place.filePath("data"));
    environment.insert("XDG_STATE_HOME", place.filePath("state"));
    // The leak checker of a sanitized build needs a thread of its own at the end.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(environment);
    process.start("setpriv",
                  {"--reuid=nobody", "--regid=" + QString::number(::getpwnam("nobody")->pw_gid),
                   "--clear-groups", "prlimit", "--nproc=1", program, "-f", "-c", "L", limited});
    QVERIFY(process.waitForFinished(120000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (err.startsWith("prlimit:"))
        QSKIP("the nobody account runs other processes here");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(out.contains("30 fichier(s) rangé(s), 0 ignoré(s), 0 laissé(s)"),
             qPrintable(out + err));
    QCOMPARE(TestFiles::entries(limited), QStringList{"f"});
    QCOMPARE(TestFiles::entries(limited + "/f").size(), 30);
    QCOMPARE(TestFiles::entries(place.filePath("data/Trash/files")).size(), 30);
#endif
}

void TestCli::journalThatCannotBeWrittenEndsTheRun() {
    // The journals' folder has its place taken by a file: no record can be written.
    QVERIFY(TestFiles::write(path("ZQTRIEUR_LOG"), "in the way"));
    const Result result = run({"-f", "-c", "A", "--journal", m_root});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("Impossible d'écrire dans"), qPrintable(result.err));
    QVERIFY2(result.out.contains("arrêté avant la fin"), qPrintable(result.out));
    // Whatever was not done is still in its place, whole.
    QCOMPARE(TestFiles::read(path("a.txt")), QByteArray("a.txt"));
}

void TestCli::signalStopsAtTheNextStep() {
#ifdef _WIN32
    QSKIP("SIGTERM is POSIX's; Ctrl+C reaches a Windows program only through a console");
#endif
    // Enough files that the run is still going when the signal comes.
    const QString big = m_work->filePath("big");
    for (int i = 0; i < 4000; ++i)
        QVERIFY(TestFiles::write(big + QString("/f%1.txt").arg(i), QByteArray::number(i)));
    const QMap<QString, QString> before = stateOf(big);

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(m_program, {"-f", "-c", "L", big});
    QVERIFY(process.waitForStarted());
    // The first folder made means the run has started moving files.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(big + "/f"), 60000);
#ifndef _WIN32
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
#endif
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitCode() == 0 && !out.contains("arrêté"))
        QSKIP("the run ended before the signal came");
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(out.contains("arrêté avant la fin"), qPrintable(out));
    QVERIFY(!TestFiles::entries(big).filter(".txt").isEmpty()); // some files still wait

    // The record kept what was done: the undo puts it all back.
    QCOMPARE(run({"-u", big}).status, 0);
    QCOMPARE(stateOf(big), before);
}

void TestCli::progressOnlyOnATerminal() {
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("script (util-linux) is needed for a terminal");
    // On a pipe: no redrawn line, no terminal codes.
    const Result piped = run({"-f", "-c", "A", m_root});
    QCOMPARE(piped.status, 0);
    QVERIFY(!piped.err.contains('\r') && !piped.err.contains("\033"));

    init();
    QProcess process;
    process.setProcessEnvironment(environment());
    // The program on a terminal of its own, whose screen `script` hands back.
    process.start("script",
                  {"-qefc", QString("'%1' -f -c A '%2'").arg(m_program, m_root), "/dev/null"});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    const QString shown = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(shown.contains("\r\033[K") && shown.contains("%"), qPrintable(shown));
    QVERIFY(shown.contains("3 fichier(s) rangé(s)"));
}

void TestCli::kindsFromTheFolderSettings() {
    // The folder's own settings, as a window started on it reads them; a bad line is named on
    // standard error, and the built-in kind stands for its extensions.
    const QString settings = path("OrdalixParDate.INI");
    QVERIFY(TestFiles::write(settings, "[OPTIONS]\n[TYPES]\nLivres=epub;mobi\nCON=pdf\n"));
    QVERIFY(TestFiles::write(path("roman.epub"), "livre"));
    Result result = run({"--types", m_root});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains("  Livres : epub, mobi\n"), qPrintable(result.out));
    QVERIFY(result.out.contains("section [TYPES] de " + settings));
    QVERIFY2(result.err.contains(settings + ", section [TYPES], ligne 4 : « CON »"),
             qPrintable(result.err));
    result = run({"-f", "-c", "type", "-n", m_root});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains("roman.epub → Livres\n"), qPrintable(result.out));
    QVERIFY(result.out.contains("Zèbre.pdf → Documents\n"));
    QVERIFY(result.err.contains("ligne 4"));
    QCOMPARE(TestFiles::read(settings), "[OPTIONS]\n[TYPES]\nLivres=epub;mobi\nCON=pdf\n");
    result = run({"-f", "-c", "type", m_root});
    QCOMPARE(result.status, 0);
    QVERIFY(QFileInfo::exists(path("Livres/roman.epub")));
    QVERIFY(result.err.contains("ligne 4"));
}

// Moving renames a plain file; a link (moved, a relative one would lead elsewhere) is copied and
// goes to the trash, and a file another program is writing stays where it is.
void TestCli::movingTakesOnlyWhatCanMove() {
#ifdef _WIN32
    QSKIP("links and open files are told apart on Linux only");
#else
    const QString folder = m_work->filePath("moving");
    QVERIFY(TestFiles::write(folder + "/plain.jpg", "plain"));
    QVERIFY(TestFiles::write(m_work->filePath("elsewhere.jpg"), "elsewhere"));
    QVERIFY(QFile::link("../elsewhere.jpg", folder + "/link.jpg"));
    QVERIFY(TestFiles::write(folder + "/open.jpg", "open"));
    for (const char* name : {"plain.jpg", "open.jpg"})
        QVERIFY(TestFiles::setModified(folder + "/" + name, kNov2));
    const ino_t plain = inode(folder + "/plain.jpg");
    QFile writer(folder + "/open.jpg");
    QVERIFY(writer.open(QIODevice::Append));

    const Result result = run({"-f", "-c", "A", "--deplacer", folder});
    QCOMPARE(inode(folder + "/2024/plain.jpg"), plain);
    QVERIFY(QFileInfo::exists(folder + "/open.jpg"));
    QVERIFY2(result.err.contains("open.jpg (en cours d'écriture"), qPrintable(result.err));
    const QString year =
        QString::number(QFileInfo(m_work->filePath("elsewhere.jpg")).lastModified().date().year());
    const QFileInfo copied(folder + "/" + year + "/link.jpg");
    QVERIFY(copied.exists() && !copied.isSymLink());
    QCOMPARE(TestFiles::read(copied.filePath()), QByteArray("elsewhere"));
    QVERIFY(QFileInfo(m_work->filePath("data/Trash/files/link.jpg")).isSymLink());
    QVERIFY(!QFileInfo(folder + "/link.jpg").exists() &&
            !QFileInfo(folder + "/link.jpg").isSymLink());
#endif
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
