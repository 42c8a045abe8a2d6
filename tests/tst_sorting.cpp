/*
 * Tests the sorting of a root folder's files and folders into letter, year, month and day
 * subfolders. It first calls the pure functions (destinations, first character, skip rule, date
 * parts, journal fields) directly, then drives the window by setting its checkboxes and clicking
 * its button. Results are checked on disk, in the boxes `dialogs` records, on the status bar and
 * in the ini-style logs. Each test gets a fresh window and the French locale from init, and
 * cleanup undoes both, so compared texts carry French day names and decimal commas. Stops, closes
 * and nested clicks happen from timers that fire inside the run's own message pump, and tests
 * needing a volume of their own mount a tmpfs or skip.
 */
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <utility>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "Journal.h"
#include "Sorting.h"
#include "StopRequest.h"
#include "TestFiles.h"
#include "WindowTest.h"
#include "outil32_FILE.h"
#include "outil32_WIN.h"
#include "outil32_ini.h"

using namespace sorting;

namespace {

// A SortRequest whose root and four criteria are plain fields, so the destination functions can be
// called without a window; journals, auto mode, auto close and capture date answer false, warnings
// true.
struct Request : SortRequest {
    // Passed through the same TestFiles::native call as the expected paths in destinations, so
    // both sides use one separator on either platform.
    QString root = TestFiles::native("/photos");
    bool letter = false, year = false, month = false, day = false;
    QString RootFolder() const override { return root; }
    bool ByLetter() const override { return letter; }
    bool ByYear() const override { return year; }
    bool ByMonth() const override { return month; }
    bool ByDay() const override { return day; }
    bool Journal() const override { return false; }
    bool Warnings() const override { return true; }
    bool AutoMode() const override { return false; }
    bool AutoClose() const override { return false; }
    bool CaptureDate() const override { return false; }
};

// The modification time given to fixtures; with year and month checked, such a file lands in
// 2021/03.
const QDateTime kMarch5(QDate(2021, 3, 5), QTime(10, 0));

// Files in the trash whose original path was `path`.
int inTrash(const QString& path) {
    // Counting rather than testing for presence lets callers tell a file trashed once from one not
    // trashed at all.
    int found = 0;
    // In the freedesktop.org layout, the info folder holds one .trashinfo file per trashed entry,
    // naming its original path.
    const QString info = TestFiles::trashFolder() + "/info";
    for (const QString& name : QDir(info).entryList({"*.trashinfo"}, QDir::Files)) {
        // Each info file is read whole and matched against `path`; files of other names in the
        // folder are not looked at.
        if (TestFiles::trashInfoNames(TestFiles::read(info + "/" + name), path))
            ++found;
    }
    return found;
}

} // namespace

// QtTest runs each private slot as a test, wrapped by init and cleanup; the _data slots fill the
// rows their namesakes fetch.
class TestSorting : public WindowTest {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void destinations_data();
    void destinations();
    void firstCharacterKeepsSurrogatePairs();
    void skipRule_data();
    void skipRule();
    void dateComponents();
    void journalFields();

    void questionText();
    void noCriterion();
    void questionAskedOnlyWhenWanted_data();
    void questionAskedOnlyWhenWanted();
    void fileRunByYearAndMonth();
    void fileRunJournalsAsWrittenOneByOne_data();
    void fileRunJournalsAsWrittenOneByOne();
    void fileRunIgnoresProgramFilesAndReports();
    void fileRunWithoutDestinationEnds();
    void failedCopyIsReported();
    void sameNamedTargetGoesToTrash();
    void dotNameIsNeverCopiedOntoItself();
    void unusableTrashRefusedBeforeCopying();
    void fullVolumeOffersToMove_data();
    void fullVolumeOffersToMove();
    void fileBeingWrittenStaysWhole();
    void keyPressStopsTheRun_data();
    void keyPressStopsTheRun();
    void stopClickIsReentrant();
    void largeFileCopyIsFollowedAndStoppable_data();
    void largeFileCopyIsFollowedAndStoppable();
    void closeDuringRunIsRefused();
    void folderRun();
    void folderReportShortensAndKeepsPercent();
    void folderRunFirstLetterJournal();
    void journalFailureEndsTheCommand();

private:
    void setCriteria(bool letter, bool year, bool month, bool day);
    void useRoot(const QString& folder);
    QStringList infos() const;
};

// The locale is set before the window is made, since the compared texts hold French numbers and
// day names. Commands are not recorded, and the global stop flag is cleared so a key press from
// one test does not reach the next.
void TestSorting::init() {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    createWindow();
    form->recordCommands = false;
    StopRequested = false;
}

// Puts back the C locale after the window is gone, so the default set in init does not outlive the
// test.
void TestSorting::cleanup() {
    destroyWindow();
    QLocale::setDefault(QLocale::c());
}

// The four criteria map onto chk_ABC (letter), chk_A (year), chk_M (month) and chk_D (day); each
// test that calls this sets all four.
void TestSorting::setCriteria(bool letter, bool year, bool month, bool day) {
    form->chk_ABC->setChecked(letter);
    form->chk_A->setChecked(year);
    form->chk_M->setChecked(month);
    form->chk_D->setChecked(day);
}

// The run reads its root from the directory edit, so this is the only place a test chooses which
// folder is sorted.
void TestSorting::useRoot(const QString& folder) {
    form->JvDirectoryEdit1->setDirectory(folder);
}

// Keeps only information boxes, in the order shown; these hold a run's end report or its
// interruption, while questions, warnings and errors are dropped.
QStringList TestSorting::infos() const {
    QStringList texts;
    for (const auto& request : dialogs->shown) {
        if (request.type == mtInformation)
            texts.append(request.text);
    }
    return texts;
}

// The criteria are a four-bit number; the low three bits index `files`, so 6 (year and month)
// gives "2021/03", 1 (day alone) gives "05", and 5 (year and day) gives "", meaning no
// destination. A set letter bit overrides the rest with "V", the first character of "Vacances".
// Letter folders end with the delimiter, dated ones do not, and an empty file part means no folder
// either. Row names read like "-YM-".
void TestSorting::destinations_data() {
    QTest::addColumn<int>("criteria"); // bits: letter 8, year 4, month 2, day 1
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    const QStringList files{"", "05", "03", "03/05", "2021", "", "2021/03", "2021/03/05"};
    for (int criteria = 0; criteria < 16; ++criteria) {
        const QString file = criteria & 8 ? QStringLiteral("V") : files[criteria];
        const QString folder = criteria & 8     ? QStringLiteral("/photos/V/")
                               : file.isEmpty() ? QString()
                                                : "/photos/" + file;
        QTest::addRow("%c%c%c%c", criteria & 8 ? 'L' : '-', criteria & 4 ? 'Y' : '-',
                      criteria & 2 ? 'M' : '-', criteria & 1 ? 'D' : '-')
            << criteria << file << folder;
    }
}

// Both functions return false when the criteria give no destination; the out string is only
// compared when they succeed.
void TestSorting::destinations() {
    QFETCH(int, criteria);
    QFETCH(QString, file);
    QFETCH(QString, folder);
    file = TestFiles::native(file);
    folder = TestFiles::native(folder);
    Request request;
    request.letter = criteria & 8;
    request.year = criteria & 4;
    request.month = criteria & 2;
    request.day = criteria & 1;
    const DateComponents date{2021, "03", "05"};
    QString relative;
    // "Vacances.jpg" and "Vacances" share their first character, so one expected letter folder
    // serves both the file and the folder case.
    QCOMPARE(FileRelativeDestination(request, "Vacances.jpg", date, relative), !file.isEmpty());
    if (!file.isEmpty())
        QCOMPARE(relative, file);
    QString destination;
    QCOMPARE(FolderDestination(request, "Vacances", date, destination), !folder.isEmpty());
    if (!folder.isEmpty())
        QCOMPARE(destination, folder);
    request.root =
        TestFiles::native("/photos/"); // a root ending with the delimiter gets no second one
    // The same expected folder is reused, which is what makes the trailing delimiter of the new
    // root come out single.
    if (FolderDestination(request, "Vacances", date, destination))
        QCOMPARE(destination, folder);
}

// The first row is a four-byte UTF-8 character, which takes a surrogate pair in a QString;
// FirstCharacter must return both halves, not one. The é row is a single unit outside ASCII, the
// last an ASCII letter.
void TestSorting::firstCharacterKeepsSurrogatePairs() {
    QCOMPARE(FirstCharacter(QString::fromUtf8("\xF0\x9F\x98\x80 smile.txt")),
             QString::fromUtf8("\xF0\x9F\x98\x80"));
    QCOMPARE(FirstCharacter("éte.txt"), QStringLiteral("é"));
    QCOMPARE(FirstCharacter("p.txt"), QStringLiteral("p"));
}

// By these rows, a name of one character, or made only of digits and dots, is skipped when folders
// are sorted; a letter among digits, a dash or a word makes it ordinary. folderRun relies on the
// same rule for A, 2020, 2021 and 1.5.
void TestSorting::skipRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("skipped");
    QTest::newRow("letter") << "A" << true;
    QTest::newRow("digit") << "7" << true;
    QTest::newRow("year") << "2021" << true;
    QTest::newRow("month") << "03" << true;
    QTest::newRow("dotted") << "1.5" << true;
    QTest::newRow("mixed") << "A1" << false;
    QTest::newRow("dash") << "2021-03" << false;
    QTest::newRow("word") << "Vacances" << false;
}

void TestSorting::skipRule() {
    QFETCH(QString, name);
    QFETCH(bool, skipped);
    QCOMPARE(SkipFolderName(name), skipped);
}

// The year comes back as a number, the month and day as zero-padded two-character strings.
void TestSorting::dateComponents() {
    const DateComponents march = DateComponentsOf(DateTimeValue::fromDateTime(kMarch5));
    QCOMPARE(march.Year, 2021);
    QCOMPARE(march.Month, QStringLiteral("03"));
    QCOMPARE(march.Day, QStringLiteral("05"));
    QCOMPARE(DateComponentsOf(DateTimeValue{}).Year, 1899); // a missing time stamp is skipped
    const DateComponents december = DateComponentsOf(
        DateTimeValue::fromDateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 59))));
    // Joining month and day gives "1231" only if neither has been padded or cut, so two-digit
    // values pass through unchanged.
    QCOMPARE(december.Month + december.Day, QStringLiteral("1231"));
}

// DayHeading follows the default locale in both its date format and its weekday name; the German
// check is undone at once so the later French texts still hold.
void TestSorting::journalFields() {
    const QDateTime thursday(QDate(2021, 12, 9), QTime(22, 15));
    QCOMPARE(journal::ShortDate(thursday.date()), QStringLiteral("09/12/2021"));
    QCOMPARE(journal::DayHeading(thursday), QStringLiteral("09/12/2021 (jeudi)"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(journal::DayHeading(thursday), QStringLiteral("09.12.2021 (Donnerstag)"));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // The log folder sits in the root, is named after the upper-case program name with "_LOG", and
    // ends with the delimiter, whether or not the root did.
    const QString logs = TestFiles::native("/photos/" + ExeNameUpper() + "_LOG/");
    QCOMPARE(journal::LogFolder(TestFiles::native("/photos")), logs);
    QCOMPARE(journal::LogFolder(TestFiles::native("/photos/")), logs);
}

// Twelve files give the count in the question; the timer is started first so the test can show
// that a declined question leaves it off. The question's lines are compared split on CRLF,
// criteria line with its trailing space included.
void TestSorting::questionText() {
    for (int i = 0; i < 12; ++i)
        QVERIFY(TestFiles::write(path(QString("f%1.jpg").arg(i))));
    useRoot(rootPath());
    setCriteria(false, true, true, false);
    form->chk_AutoClose->setChecked(true);
    dialogs->setNextAnswer(Dialogs::Answer::Cancel);
    form->Timer1->start();
    form->Button1->click();
    QCOMPARE(dialogs->shown.size(), 1);
    QCOMPARE(dialogs->shown[0].type, mtConfirmation);
    QCOMPARE(dialogs->shown[0].text.split("\r\n"),
             (QStringList{"RANGEMENT des FICHIERS", "", "Voulez-vous ranger par ANNEE MOIS ", "",
                          " les 12 \"Fichiers\" présents dans le dossier " + rootPath(), "",
                          "Fermeture automatique activée"}));
    // Declined: nothing moved, the program stays open, the timer stays off.
    QCOMPARE(TestFiles::entries(rootPath()).size(), 12);
    QVERIFY(!ApplicationTerminated());
    QVERIFY(!form->Timer1->isActive());

    // On the folders tab with letter, year and day, the question names only ALPHA, as the letter
    // overrides dates in destinations; the root holds only files, so it counts 0 folders, and with
    // auto close off the text ends right after the root.
    setCriteria(true, true, false, true);
    form->PageControl_Fichiers->setTabIndex(1);
    dialogs->setNextAnswer(Dialogs::Answer::Cancel);
    form->chk_AutoClose->setChecked(false);
    form->Button1->click();
    QVERIFY(dialogs->shown[1].text.startsWith(
        "RANGEMENT des DOSSIERS\r\n\r\nVoulez-vous ranger par ALPHA\r\n\r\n les 0 \"Dossiers\""));
    QVERIFY(dialogs->shown[1].text.endsWith(rootPath() + "\r\n\r\n"));
}

// With no criterion there is no question: a plain custom box only, and the timer started
// beforehand is stopped.
void TestSorting::noCriterion() {
    setCriteria(false, false, false, false);
    form->Timer1->start();
    form->Button1->click();
    QCOMPARE(dialogs->texts(), QStringList{"Vous n'avez pas défini de critères de tri !"});
    QCOMPARE(dialogs->shown[0].type, mtCustom);
    QVERIFY(!form->Timer1->isActive());
}

// The question is asked only with warnings on and auto mode off; auto mode skips it even with
// warnings on.
void TestSorting::questionAskedOnlyWhenWanted_data() {
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<bool>("warnings");
    QTest::addColumn<bool>("asked");
    QTest::newRow("warnings") << false << true << true;
    QTest::newRow("no warnings") << false << false << false;
    QTest::newRow("auto mode") << true << true << false;
}

// Cancel is set in every row; when no question is shown it goes unused and the run proceeds to its
// end.
void TestSorting::questionAskedOnlyWhenWanted() {
    QFETCH(bool, autoMode);
    QFETCH(bool, warnings);
    QFETCH(bool, asked);
    useRoot(rootPath());
    form->chk_AUTO->setChecked(autoMode);
    form->chk_Dialogs->setChecked(warnings);
    dialogs->setNextAnswer(Dialogs::Answer::Cancel);
    form->Button1->click();
    const bool questionShown =
        !dialogs->shown.isEmpty() && dialogs->shown[0].type == mtConfirmation;
    QCOMPARE(questionShown, asked);
    // Not asked: the run went ahead and left its caption.
    QCOMPARE(form->Button1->Caption(), asked ? QStringLiteral("RANGER Tout !") : IdleCaption);
}

// Fixtures: photo.jpg dated for 2021/03, zz.txt for 2020/11, NOTES without a dot and a hidden
// .hidden.txt, neither of which is listed. The run works from the end of the list, zz.txt then
// photo.jpg, which is why panel 1 ends on 2021/03.
void TestSorting::fileRunByYearAndMonth() {
    QVERIFY(TestFiles::write(path("photo.jpg"), "photo"));
    QVERIFY(TestFiles::setModified(path("photo.jpg"), kMarch5));
    QVERIFY(TestFiles::write(path("NOTES"), "no dot: not listed"));
    QVERIFY(TestFiles::write(path(".hidden.txt"), "hidden"));
    QVERIFY(TestFiles::hide(path(".hidden.txt")));
    QVERIFY(TestFiles::write(path("zz.txt"), "zz"));
    QVERIFY(TestFiles::setModified(path("zz.txt"), QDateTime(QDate(2020, 11, 30), QTime(8, 0))));
    useRoot(rootPath());
    setCriteria(false, true, true, false);
    QStringList opened;
    form->Button1->click();

    QCOMPARE(TestFiles::read(path("2021/03/photo.jpg")), QByteArray("photo"));
    // The copy keeps the original's modification time, and the original then goes to the trash
    // once.
    QCOMPARE(QFileInfo(path("2021/03/photo.jpg")).lastModified(), kMarch5);
    QCOMPARE(TestFiles::read(path("2020/11/zz.txt")), QByteArray("zz"));
    QVERIFY(!QFileInfo::exists(path("photo.jpg")));
    QCOMPARE(inTrash(path("photo.jpg")), 1);
    QVERIFY(QFileInfo::exists(path("NOTES")));
    QVERIFY(QFileInfo::exists(path(".hidden.txt")));
    QCOMPARE(infos(), QStringList{"2 fichiers rangés 0 fichiers ignorés"});
    // Only the root is opened at the end, once.
    QCOMPARE(openedFolders, QStringList{rootPath()});
    // The list box is re-read after a completed run, and holds nothing now that both listed files
    // are gone.
    QCOMPARE(form->JvFileListBox1->Count(), 0);
    QCOMPARE(form->Button1->Caption(), IdleCaption);
    QVERIFY(!form->Gauge1->isVisible());
    QCOMPARE(form->JvStatusBar1->PanelText(0),
             QStringLiteral("2 fichiers rangés, 0 fichiers ignorés"));
    QCOMPARE(form->JvStatusBar1->PanelText(1), TestFiles::native("=> Dossier = 2021/03/"));

    // Journals, last entry first.
    const QString logs = journal::LogFolder(rootPath());
    const QString today = journal::ShortDate(QDate::currentDate());
    // The trace log has one section per name without extension, keyed by today's short date,
    // valued with the destination folder.
    QCOMPARE(IniReadString("photo", today, "", logs + "_TRACE.LOG"), path("2021/03"));
    QCOMPARE(IniReadString("zz", today, "", logs + "_TRACE.LOG"), path("2020/11"));
    const QString day = journal::DayHeading(QDateTime::currentDateTime());
    // The journal log has one section per day heading, keyed by the full file name, valued with
    // its extension.
    QCOMPARE(IniReadString(day, "photo.jpg", "?", logs + "_JOURNAL.LOG"), QStringLiteral(".jpg"));
    const QByteArray trace = TestFiles::read(logs + "_TRACE.LOG");
    QVERIFY(trace.indexOf("[zz]") < trace.indexOf("[photo]"));
}

// The run writes its records in batches: its logs are byte for byte those written one record at
// a time, in the run's order, into logs that held the same lines.
void TestSorting::fileRunJournalsAsWrittenOneByOne_data() {
    // One row with no logs at all, one whose logs already hold sections for "a" and "zz" from an
    // earlier day, so the run's records must join existing sections exactly as single writes
    // would.
    QTest::addColumn<QByteArray>("trace");
    QTest::addColumn<QByteArray>("journal");
    QTest::newRow("no logs yet") << QByteArray() << QByteArray();
    QTest::newRow("logs of an earlier day")
        << QByteArray("[a]\r\n01/01/2000=/old\r\n[zz]\r\n01/01/2000=/old\r\n")
        << QByteArray("[01/01/2000 (samedi)]\r\nold.txt=.txt\r\n");
}

void TestSorting::fileRunJournalsAsWrittenOneByOne() {
    QFETCH(QByteArray, trace);
    QFETCH(QByteArray, journal);
    // A second root whose log folder receives the expected records, written one LogFileMove call
    // per file.
    QTemporaryDir expected;
    QVERIFY(expected.isValid());
    const QString logs = journal::LogFolder(rootPath());
    const QString expectedLogs = journal::LogFolder(expected.path());
    // Both log folders start identical; a null array means the file is not written at all, which
    // differs from writing an empty one.
    for (const QString& folder : {logs, expectedLogs}) {
        QVERIFY(QDir().mkpath(folder));
        if (!trace.isNull())
            QVERIFY(TestFiles::write(folder + journal::FileTrace, trace));
        if (!journal.isNull())
            QVERIFY(TestFiles::write(folder + journal::FileJournal, journal));
    }
    // Two files of one name but for the extension share their trace section.
    const QStringList names{"a.jpg", "a.png", "b.txt", "c.txt"};
    for (const QString& name : names) {
        QVERIFY(TestFiles::write(path(name), name.toUtf8()));
        QVERIFY(TestFiles::setModified(path(name), kMarch5));
    }
    useRoot(rootPath());
    setCriteria(false, true, true, false);
    form->Button1->click();
    QCOMPARE(TestFiles::read(path("2021/03/a.png")), QByteArray("a.png"));

    // Reverse name order is the run's order, from the end of the list; the destination is the real
    // run's folder, so only the log folder's root differs between the two.
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        journal::LogFileMove(expected.path(), *name, path("2021/03"));
    for (const QString& log : {journal::FileTrace, journal::FileJournal})
        QCOMPARE(TestFiles::read(logs + log), TestFiles::read(expectedLogs + log));
}

// The program's own ini file in the root is counted as ignored and left where it is.
void TestSorting::fileRunIgnoresProgramFilesAndReports() {
    const QString program = ExeName(false);
    QVERIFY(TestFiles::write(path(program + ".ini")));
    QVERIFY(TestFiles::write(path("a.txt")));
    QVERIFY(TestFiles::write(path("b.txt")));
    useRoot(rootPath());
    form->chk_MOUCHARD->setChecked(false);
    form->Button1->click();
    QVERIFY(QFileInfo::exists(path(program + ".ini")));
    QCOMPARE(infos(), QStringList{"2 fichiers rangés 1 fichiers ignorés"});
    QVERIFY(!QFileInfo::exists(journal::LogFolder(rootPath()))); // journals off: no log folder
}

// Year with day gives no destination, as in row 5 of destinations: the question is still asked,
// then a warning ends the run with both files in place and the window idle again.
void TestSorting::fileRunWithoutDestinationEnds() {
    QVERIFY(TestFiles::write(path("a.txt")));
    QVERIFY(TestFiles::write(path("b.txt")));
    useRoot(rootPath());
    setCriteria(false, true, false, true);
    form->Button1->click();
    QCOMPARE(dialogs->shown.size(), 2);
    QVERIFY(dialogs->shown[0].text.contains("ANNEE JOUR"));
    QCOMPARE(dialogs->shown[1].text, NoDestinationWarning);
    QCOMPARE(dialogs->shown[1].type, mtWarning);
    QCOMPARE(TestFiles::entries(rootPath()), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(form->Button1->Caption(), IdleCaption);
    QVERIFY(!form->Gauge1->isVisible());
}

// A plain file named 2021 stands where the year folder would be made, so folder creation fails and
// then the copy does, each told in its own custom box, and the original stays.
void TestSorting::failedCopyIsReported() {
    QVERIFY(TestFiles::write(path("photo.jpg"), "keep"));
    QVERIFY(TestFiles::setModified(path("photo.jpg"), kMarch5));
    QVERIFY(TestFiles::write(path("2021"), "a file where the year folder would go"));
    useRoot(rootPath());
    setCriteria(false, true, true, false);
    form->Button1->click();
    QCOMPARE(TestFiles::read(path("photo.jpg")), QByteArray("keep"));
    QStringList plain;
    for (const auto& shown : dialogs->shown) {
        if (shown.type == mtCustom)
            plain.append(shown.text);
    }
    QCOMPARE(
        plain,
        (QStringList{"Echec de création du dossier \r\n\r\nDOSSIER=\"" + path("2021/03") + "\"",
                     "#740: Echec copie\r\n\r\nphoto.jpg\r\n\r\nDans \r\n\r\n" + path("2021/03")}));
    QCOMPARE(infos(), QStringList{"1 fichiers rangés 0 fichiers ignorés"});
}

// No criteria set: the window's defaults send the file to 2021. The different file already there
// is trashed before the new copy takes its name, and the original is trashed as well, each exactly
// once.
void TestSorting::sameNamedTargetGoesToTrash() {
    QVERIFY(TestFiles::write(path("photo.jpg"), "new"));
    QVERIFY(TestFiles::setModified(path("photo.jpg"), kMarch5));
    QVERIFY(TestFiles::write(path("2021/photo.jpg"), "older, different"));
    useRoot(rootPath());
    form->Button1->click();
    QCOMPARE(TestFiles::read(path("2021/photo.jpg")), QByteArray("new"));
    QCOMPARE(inTrash(path("2021/photo.jpg")), 1);
    QCOMPARE(inTrash(path("photo.jpg")), 1);
}

// The first character is used as it is, punctuation included: "-x.txt" goes into a folder named
// "-".
void TestSorting::dotNameIsNeverCopiedOntoItself() {
    QVERIFY(TestFiles::write(path("abc.txt"), "a"));
    QVERIFY(TestFiles::write(path("-x.txt"), "dash"));
    useRoot(rootPath());
    setCriteria(true, false, false, false);
    form->chk_MOUCHARD->setChecked(false);
    form->Button1->click();
    QCOMPARE(TestFiles::read(path("a/abc.txt")), QByteArray("a"));
    QCOMPARE(TestFiles::read(path("-/-x.txt")), QByteArray("dash"));
    // A name beginning with the dot would name the root itself: the copy is refused, the file
    // stays whole. Such names are hidden and not listed; the rule holds at the copy too.
    QVERIFY(TestFiles::write(path(".dot.txt"), "dot"));
    // The destination path resolves to the source itself; FileCopy must return false without
    // truncating the file.
    QVERIFY(!FileCopy(path(".dot.txt"), path(".") + "/.dot.txt"));
    QCOMPARE(TestFiles::read(path(".dot.txt")), QByteArray("dot"));
}

void TestSorting::unusableTrashRefusedBeforeCopying() {
    // A volume of its own whose trash folder cannot be made: a file holds its name.
#ifdef _WIN32
    QSKIP("the trash folders of a volume are the freedesktop.org trash's");
#else
    // A tmpfs of its own gives a volume whose trash is the per-volume .Trash-uid folder rather
    // than the home trash.
    QTemporaryDir mount(QDir::tempPath() + "/volume-XXXXXX");
    if (TestFiles::run("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", mount.path()}) != 0)
        QSKIP("mounting a file system is not permitted here");
    // Declared after the temporary folder, the guard unmounts first, before that folder is
    // removed, also when a QVERIFY returns early.
    const auto unmount = qScopeGuard([&] { TestFiles::run("umount", {mount.path()}); });
    // A file with the per-volume trash folder's name keeps that folder from being made.
    QVERIFY(TestFiles::write(mount.filePath(".Trash-%1").arg(::getuid()), "not a folder"));
    QVERIFY(TestFiles::write(mount.filePath("photo.jpg"), "photo"));
    QVERIFY(TestFiles::setModified(mount.filePath("photo.jpg"), kMarch5));
    useRoot(mount.path());
    form->chk_MOUCHARD->setChecked(false);
    form->Button1->click();
    // Found out before the first copy: the original stays, nothing is copied, and the user is
    // told once why.
    QCOMPARE(TestFiles::read(mount.filePath("photo.jpg")), QByteArray("photo"));
    QVERIFY(!QFileInfo::exists(mount.filePath("2021")));
    QCOMPARE(dialogs->shown.last().type, mtWarning);
    QVERIFY(dialogs->shown.last().text.startsWith(
        "La corbeille ne peut pas prendre les originaux du dossier " +
        TestFiles::native(mount.path())));
    QVERIFY(dialogs->shown.last().text.endsWith("rien n'a été copié."));
#endif
}

// Accepted runs with the default answer; declined answers Cancel to the first box.
void TestSorting::fullVolumeOffersToMove_data() {
    QTest::addColumn<bool>("accepted");
    QTest::newRow("moved") << true;
    QTest::newRow("declined") << false;
}

// The copies would not fit beside their originals: a box says so before the question and offers
// to move instead, for this run only.
void TestSorting::fullVolumeOffersToMove() {
#ifdef _WIN32
    QSKIP("a volume of the test's own is mounted on Linux only");
#else
    QFETCH(bool, accepted);
    QTemporaryDir mount(QDir::tempPath() + "/volume-XXXXXX");
    if (TestFiles::run("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", mount.path()}) != 0)
        QSKIP("mounting a file system is not permitted here");
    const auto unmount = qScopeGuard([&] { TestFiles::run("umount", {mount.path()}); });
    const QStringList names{"a.jpg", "b.jpg", "c.jpg"};
    for (const QString& name : names) {
        QVERIFY(TestFiles::write(mount.filePath(name), QByteArray(300 * 1024, 'p')));
        QVERIFY(TestFiles::setModified(mount.filePath(name), kMarch5));
    }
    useRoot(mount.path());
    setCriteria(false, true, false, false);
    form->chk_MOUCHARD->setChecked(false);
    if (!accepted)
        dialogs->setNextAnswer(Dialogs::Answer::Cancel);
    form->Button1->click();

    QVERIFY(!dialogs->shown.isEmpty());
    QCOMPARE(dialogs->shown.first().type, mtWarning);
    // The decimal comma comes from the French locale set in init.
    QVERIFY2(dialogs->shown.first().text.contains("il faut 0,9 Mo libres, il reste 0,"),
             qPrintable(dialogs->shown.first().text));
    for (const QString& name : names)
        QCOMPARE(QFileInfo::exists(mount.filePath("2021/" + name)), accepted);
    QCOMPARE(QFileInfo::exists(mount.filePath(names.first())), !accepted);
    // Whether moved or declined, nothing went to the volume's trash.
    QVERIFY(QDir(mount.filePath(QStringLiteral(".Trash-%1/files").arg(::getuid()))).isEmpty());
    if (accepted)
        QVERIFY(dialogs->shown.value(1).text.endsWith("sans copie dans la corbeille."));
    else
        QCOMPARE(dialogs->shown.size(), 1);
    QVERIFY(!form->chk_DEPLACER->Checked()); // the choice was for this run only
#endif
}

// The held file makes the copy fail with #740 naming it; it is neither trashed nor copied, while
// a.txt, with no time set, goes into the current year's folder.
void TestSorting::fileBeingWrittenStaysWhole() {
    QVERIFY(TestFiles::write(path("a.txt"), "a"));
    QVERIFY(TestFiles::write(path("log.txt"), "first line\n"));
    // Another program keeps the file open for writing, as a logger or a download would (on
    // Windows, sharing it for reading only: opening it to copy is a sharing violation).
    TestFiles::HeldForWriting writer(path("log.txt"));
    QVERIFY(writer.holding());
    useRoot(rootPath());
    form->chk_MOUCHARD->setChecked(false);
    form->Button1->click();
    QCOMPARE(rootFiles(), QStringList{"log.txt"});
    QCOMPARE(TestFiles::read(path("log.txt")), QByteArray("first line\n"));
    QCOMPARE(inTrash(path("log.txt")), 0);
    const QString year = QString::number(QDate::currentDate().year());
    QVERIFY(!QFileInfo::exists(path(year + "/log.txt")));
    QVERIFY(QFileInfo::exists(path(year + "/a.txt")));
    QCOMPARE(dialogs->texts().filter("#740").size(), 1);
    QVERIFY(dialogs->texts().filter("#740").first().contains("log.txt"));

    // Once the writer is done, the file sorts like any other.
    writer.release();
    // The second click, after the writer lets go, sorts the same file with no other change.
    form->Button1->click();
    QCOMPARE(rootFiles(), QStringList{});
    QCOMPARE(TestFiles::read(path(year + "/log.txt")), QByteArray("first line\n"));
}

// Each row clicks with the stop flag already set before the run.
void TestSorting::keyPressStopsTheRun_data() {
    QTest::addColumn<bool>("afterAnotherRun");
    QTest::newRow("first run") << false;
    // The pump's clock belongs to the run: a run that just pumped has no say in this one.
    QTest::newRow("right after another run") << true;
}

void TestSorting::keyPressStopsTheRun() {
    QFETCH(bool, afterAnotherRun);
    form->chk_MOUCHARD->setChecked(false);
    if (afterAnotherRun) {
        // The other run sorts a file in a folder of its own, which is removed at the end of the
        // block, and its boxes are cleared so only this run's are counted.
        QTemporaryDir other(QDir::tempPath() + "/other-XXXXXX");
        QVERIFY(TestFiles::write(other.filePath("z.txt")));
        useRoot(other.path());
        form->Button1->click();
        dialogs->shown.clear();
    }
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(TestFiles::write(path(name)));
    useRoot(rootPath());
    StopRequested = true; // a key pressed before the run does not stop it
    form->JvFileListBox1->setFocus();
    // Posted with no delay, the key press is delivered from the run's own message pump, after the
    // run has started.
    QTimer::singleShot(0, form.get(), [this] { QTest::keyClick(form->JvFileListBox1, Qt::Key_Q); });
    form->Button1->click();
    // With the run working from the end of the list, c.txt was sorted before the key was seen; two
    // remain, and the status bar counts them.
    QCOMPARE(rootFiles(), (QStringList{"a.txt", "b.txt"})); // c.txt went first
    QCOMPARE(infos(), QStringList{"Interruption utilisateur"});
    QCOMPARE(form->JvStatusBar1->PanelText(0), QStringLiteral("2 fichiers restants"));
    QCOMPARE(form->JvFileListBox1->Count(), 3); // not re-read after an interruption
    QCOMPARE(form->Button1->Caption(), IdleCaption);
}

// The nested click comes from the run's pump while the caption reads as running; it leads to a
// second question, accepted by default, and the two runs each end with an interruption report,
// leaving a.txt and b.txt.
void TestSorting::stopClickIsReentrant() {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        QVERIFY(TestFiles::write(path(name)));
    useRoot(rootPath());
    form->chk_MOUCHARD->setChecked(false);
    QString captionDuringRun;
    QTimer::singleShot(0, form.get(), [&] {
        captionDuringRun = form->Button1->Caption();
        form->Button1->click(); // "STOP!" runs the sort command again
    });
    form->Button1->click();
    QCOMPARE(captionDuringRun, RunningCaption);
    QCOMPARE(dialogs->shown.size(), 4); // two questions, two interruptions
    QCOMPARE(infos(), (QStringList{"Interruption utilisateur", "Interruption utilisateur"}));
    QCOMPARE(rootFiles(), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(form->Button1->Caption(), IdleCaption);
}

void TestSorting::largeFileCopyIsFollowedAndStoppable_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("copied whole") << false;
    QTest::newRow("stopped during the copy") << true;
}

void TestSorting::largeFileCopyIsFollowedAndStoppable() {
    QFETCH(bool, stop);
    if (TestFiles::underWine())
        QSKIP("Wine's CopyFileExW calls no progress routine: the copy is one step there");
    // Enough pieces that the window's messages are handled while it is copied.
    QByteArray content(96 << 20, '\0');
    // Each 4 KiB block starts with a byte from its own index, so a block missing or out of place
    // shows in the comparison of contents.
    for (qsizetype i = 0; i < content.size(); i += 4096)
        content[i] = char(i >> 12);
    QVERIFY(TestFiles::write(path("film.mp4"), content));
    QVERIFY(TestFiles::setModified(path("film.mp4"), kMarch5));
    useRoot(rootPath());
    setCriteria(false, true, true, false);
    form->chk_MOUCHARD->setChecked(false);
    QString status;
    int gaugeMax = 0;
    // Looks at each message pump; the first during the copy shows its progress.
    QTimer watch;
    // An interval of 0 makes the timer fire on every pass of the event loop, including those the
    // copy pumps; only the first "Copie de" status is kept, with the gauge's maximum at that
    // moment.
    QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
        const QString text = form->JvStatusBar1->PanelText(1);
        if (!status.isEmpty() || !text.startsWith("Copie de"))
            return;
        status = text;
        gaugeMax = form->Gauge1->MaxValue();
        if (stop)
            QTest::keyClick(form->JvFileListBox1, Qt::Key_Q);
    });
    watch.start(0);
    form->JvFileListBox1->setFocus();
    form->Button1->click();
    watch.stop();
    QVERIFY2(status.startsWith("Copie de film.mp4 : "), qPrintable(status));
    QVERIFY2(status.contains(" sur 96,0 Mo ("), qPrintable(status));
    // During the copy the gauge counts hundredths of the one file; after the run its maximum is
    // back to the file count, 1.
    QCOMPARE(gaugeMax, 100); // one file, counted in hundredths while it is copied
    QCOMPARE(form->Gauge1->MaxValue(), 1);
    if (stop) {
        // Given up at once: the original stays, and neither the copy nor its folder remain.
        QCOMPARE(infos(), QStringList{"Interruption utilisateur"});
        QCOMPARE(rootFiles(), QStringList{"film.mp4"});
        QVERIFY(TestFiles::read(path("film.mp4")) == content);
        // Hidden entries included, only the original is in the root: neither the partial copy nor
        // its 2021 folder is left.
        QCOMPARE(QDir(rootPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"film.mp4"});
        QCOMPARE(inTrash(path("film.mp4")), 0);
        QCOMPARE(form->JvStatusBar1->PanelText(0), QStringLiteral("1 fichiers restants"));
    } else {
        QCOMPARE(rootFiles(), QStringList{});
        QVERIFY(TestFiles::read(path("2021/03/film.mp4")) == content);
        QCOMPARE(inTrash(path("film.mp4")), 1);
    }
    QCOMPARE(form->Button1->Caption(), IdleCaption);
}

// The close from the pump is refused, and close returns false with the window still shown; it also
// interrupts the run, which has sorted b.txt by then.
void TestSorting::closeDuringRunIsRefused() {
    for (const char* name : {"a.txt", "b.txt"})
        QVERIFY(TestFiles::write(path(name)));
    useRoot(rootPath());
    form->chk_MOUCHARD->setChecked(false);
    bool closed = true;
    QTimer::singleShot(0, form.get(), [&] { closed = form->close(); });
    form->Button1->click();
    QVERIFY(!closed);
    QVERIFY(form->isVisible());
    QCOMPARE(infos(), QStringList{"Interruption utilisateur"});
    QCOMPARE(rootFiles(), QStringList{"a.txt"});
}

void TestSorting::folderRun() {
    for (const char* name : {"Vacances", "Famille", "2020", "A", "1.5"})
        QVERIFY(QDir().mkpath(path(name)));
    QVERIFY(TestFiles::write(path("Vacances/plage.jpg"), "sea"));
    // The folder's time is set after plage.jpg is written, since writing into it would change its
    // modification time.
    QVERIFY(TestFiles::setModified(path("Vacances"), kMarch5));
    QVERIFY(TestFiles::setModified(path("Famille"), QDateTime(QDate(2019, 7, 14), QTime(12, 0))));
    QVERIFY(TestFiles::write(path("2021/Vacances/old.jpg"), "already there"));
    useRoot(rootPath());
    form->PageControl_Fichiers->setTabIndex(1);
    setCriteria(false, true, false, false);
    // With the list taken from its end, Vacances, Famille, A, 2021, 2020, 1.5, the ignored names
    // come out in that order in the report.
    form->Button1->click();

    // Vacances cannot merge into the existing 2021/Vacances: it stays, whole.
    QCOMPARE(TestFiles::read(path("Vacances/plage.jpg")), QByteArray("sea"));
    QCOMPARE(TestFiles::read(path("2021/Vacances/old.jpg")), QByteArray("already there"));
    QVERIFY(QFileInfo(path("2019/Famille")).isDir());
    const QString report = infos().value(0);
    QCOMPARE(report, QStringLiteral("1 dossiers rangés\r\n\r\nFamille\r\n\r\n\r\n"
                                    "4 dossiers ignorés\r\n\r\nA\r\n2021\r\n2020\r\n1.5\r\n"));
    QVERIFY(dialogs->texts().last().startsWith(
        "1 dossier(s) n'ont pas pu être déplacés : ils restent dans le dossier racine."));
    // The failed move still has its records.
    const QString logs = journal::LogFolder(rootPath());
    // The folder trace has a section per folder, keyed by the destination's year, valued with
    // today's short date; the day journal is keyed by folder name, valued with the year.
    QCOMPARE(IniReadString("Vacances", "2021", "", logs + "DOSSIERS_TRACE.LOG"),
             journal::ShortDate(QDate::currentDate()));
    QCOMPARE(IniReadString(journal::DayHeading(QDateTime::currentDateTime()), "Famille", "",
                           logs + "DOSSIERS_JOUR.LOG"),
             QStringLiteral("2019"));
}

// Twenty folders whose names carry "%s" and "%d": the report must show them literally. Name i
// reads "dir " with i padded to two digits, "%s ", i unpadded, "%d".
void TestSorting::folderReportShortensAndKeepsPercent() {
    for (int i = 0; i < 20; ++i)
        QVERIFY(QDir().mkpath(path(QString("dir %1%s %2%d").arg(i, 2, 10, QChar('0')).arg(i))));
    useRoot(rootPath());
    form->PageControl_Fichiers->setTabIndex(1);
    form->chk_MOUCHARD->setChecked(false);
    form->Button1->click();
    const QStringList lines = infos().value(0).split("\r\n");
    QCOMPARE(lines.first(), QStringLiteral("20 dossiers rangés"));
    QCOMPARE(lines.mid(2, 16).first(), QStringLiteral("dir 19%s 19%d"));
    QCOMPARE(lines.mid(2, 16).last(), QStringLiteral("..."));
    QCOMPARE(lines.at(16), QStringLiteral("dir 05%s 5%d"));
    QVERIFY(lines.contains("0 dossiers ignorés"));
}

// Sorting by letter has no date part: the trace is keyed by the empty string, and the day
// journal's value is empty, not the "?" default, so the entry exists.
void TestSorting::folderRunFirstLetterJournal() {
    QVERIFY(QDir().mkpath(path("Holidays")));
    useRoot(rootPath());
    form->PageControl_Fichiers->setTabIndex(1);
    setCriteria(true, false, false, false);
    form->Button1->click();
    QVERIFY(QFileInfo(path("H/Holidays")).isDir());
    const QString logs = journal::LogFolder(rootPath());
    QCOMPARE(IniReadString("Holidays", "", "?", logs + "DOSSIERS_TRACE.LOG"),
             journal::ShortDate(QDate::currentDate()));
    QCOMPARE(IniReadString(journal::DayHeading(QDateTime::currentDateTime()), "Holidays", "?",
                           logs + "DOSSIERS_JOUR.LOG"),
             QString());
}

void TestSorting::journalFailureEndsTheCommand() {
    QVERIFY(TestFiles::write(path("a.txt"), "a"));
    QVERIFY(TestFiles::write(path("b.txt"), "b"));
    // The log folder's place is taken by a file: no record can be written.
    QVERIFY(TestFiles::write(journal::LogFolder(rootPath()).chopped(1), "in the way"));
    useRoot(rootPath());
    form->chk_AutoClose->setChecked(true);
    form->Button1->click();
    QCOMPARE(dialogs->shown.last().type, mtError);
    QVERIFY(dialogs->shown.last().text.startsWith("Impossible d'écrire dans "));
    // The folder's failure is told once, right before the write error.
    int folderBoxes = 0;
    // Folder creation failure must be told only once, though each file would try to write a
    // record.
    for (const auto& request : dialogs->shown)
        folderBoxes += request.text.startsWith("Echec de création du dossier") ? 1 : 0;
    QCOMPARE(folderBoxes, 1);
    QVERIFY(dialogs->shown.at(dialogs->shown.size() - 2).text.startsWith("Echec de création"));
    // The first file was copied but stays in the root; the run and the command ended.
    QCOMPARE(TestFiles::read(path("b.txt")), QByteArray("b"));
    QCOMPARE(TestFiles::read(path("a.txt")), QByteArray("a"));
    QCOMPARE(form->Button1->Caption(), IdleCaption);
    // Auto close was checked, yet the failed command leaves the program open.
    QVERIFY(!ApplicationTerminated());
}

QTEST_MAIN(TestSorting)
#include "tst_sorting.moc"
