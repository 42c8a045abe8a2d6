// What no run touches (downloads and saves in progress), and what the automatic mode waits for:
// files their writers have left alone. The timer's ticks are called directly, on a clock of the
// test's own.
#include <QDir>
#include <QFileInfo>

#include <tuple>

#include "FormViews.h"
#include "InProgressName.h"
#include "Sorting.h"
#include "StopRequest.h"
#include "TestFiles.h"
#include "WindowTest.h"

namespace {

// Every file of the fixtures was last written then, and the test's clock reads a minute later.
const QDateTime kWritten(QDate(2021, 3, 5), QTime(10, 0));

} // namespace

class TestSettle : public WindowTest {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { destroyWindow(); }

    void inProgressNames_data();
    void inProgressNames();
    void runAndPlanLeaveInProgressNames();
    void autoModeArrivals_data();
    void autoModeArrivals();
    void renamedDownloadIsSortedOnceSettled();
    void autoModeCopyFailureShowsNoBox();

private:
    // Writes a file last written at kWritten.
    bool writeOld(const QString& name, const QByteArray& content = "x");
    // The timer's tick, at `now`.
    void tick(const QDateTime& now);
};

void TestSettle::init() {
    createWindow();
    form->recordCommands = false;
    StopRequested = false;
    form->chk_A->setChecked(true);
    form->chk_MOUCHARD->setChecked(false);
    form->JvDirectoryEdit1->setDirectory(rootPath());
}

bool TestSettle::writeOld(const QString& name, const QByteArray& content) {
    return TestFiles::write(path(name), content) && TestFiles::setModified(path(name), kWritten);
}

void TestSettle::tick(const QDateTime& now) {
    form->settleWatch().setClock([now] { return now.toMSecsSinceEpoch(); });
    form->Timer1Timer();
}

void TestSettle::inProgressNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inProgress");
    for (const char* name :
         {"film.mp4.part", "film.mp4.PART", "disque.iso.partial", "setup.exe.crdownload",
          "page.html.download", "archive.zip.opdownload", "serie.mkv.!qB", "serie.mkv.!qb",
          "export.TMP", "~$rapport.docx", ".~lock.budget.ods#"})
        QTest::newRow(name) << QString(name) << true;
    for (const char* name : {"part", "rapport.partie", "notes.tmpl", "film.part.mp4", "a~$b.docx",
                             ".~lock.budget.ods", "budget.ods#", "download", "tmp"})
        QTest::newRow(name) << QString(name) << false;
}

void TestSettle::inProgressNames() {
    QFETCH(QString, name);
    QFETCH(bool, inProgress);
    QCOMPARE(IsInProgressName(name), inProgress);
}

// The manual run and the plan under its question: such files stay, said why; the others sort.
void TestSettle::runAndPlanLeaveInProgressNames() {
    const QStringList inProgress{"film.mp4.crdownload", "~$lettre.docx", ".~lock.budget.ods#",
                                 "sauvegarde.tmp"};
    for (const QString& name : inProgress)
        QVERIFY(writeOld(name));
    QVERIFY(writeOld("photo.jpg"));
    form->JvFileListBox1->Update();
    form->chk_MOUCHARD->setChecked(true); // the question, with its details
    form->Button1->click();

    QCOMPARE(dialogs->shown.first().type, mtConfirmation);
    const QStringList plan = dialogs->shown.first().details.split('\n');
    QVERIFY2(plan.contains("photo.jpg → 2021"), qPrintable(plan.join('|')));
    // A name with a leading dot is hidden here, and not even listed.
    for (const QString& name : inProgress)
        QVERIFY2(name.startsWith('.') ||
                     plan.contains(name + " (laissé : " + InProgressReason + ")"),
                 qPrintable(plan.join('|')));
    QStringList left = inProgress;
    left.sort();
    QStringList files = rootFiles();
    files.sort();
    QCOMPARE(files, left);
    QCOMPARE(TestFiles::read(path("2021/photo.jpg")), QByteArray("x"));
    QVERIFY(dialogs->texts().filter("#740").isEmpty());
}

namespace {
enum Arrival { Settled, Growing, Recent, HeldOpen, InProgress };
} // namespace

void TestSettle::autoModeArrivals_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("arrival");
    QTest::addColumn<bool>("settles");
    QTest::addColumn<int>("others"); // settled files beside it
    QList<std::tuple<QString, QString, Arrival, bool>> arrivals{
        {"settled", "rapport.pdf", Settled, true},
        // Appended to between two ticks, its time put back: the size alone tells.
        {"growing", "journal.log", Growing, false},
        // Unchanged between the ticks, but written two seconds before the second.
        {"written just now", "video.mp4", Recent, false},
        {"held open for writing", "telechargement.iso", HeldOpen, false}};
    for (const char* name : {"film.mp4.part", "disque.iso.partial", "setup.exe.crdownload",
                             "page.html.download", "archive.zip.opdownload", "serie.mkv.!qB",
                             "export.tmp", "~$rapport.docx", ".~lock.budget.ods#"})
        arrivals.append({name, name, InProgress, false});
    // With four others it alone decides whether there is a run; with five the run takes place,
    // and must pass it over.
    for (const auto& [row, name, arrival, settles] : arrivals) {
        for (int others : {4, 5})
            QTest::addRow("%s, %d others", qPrintable(row), others)
                << name << int(arrival) << settles << others;
    }
}

void TestSettle::autoModeArrivals() {
    QFETCH(QString, name);
    QFETCH(int, arrival);
    QFETCH(bool, settles);
    QFETCH(int, others);
    QStringList settled;
    for (int i = 1; i <= others; ++i) {
        settled.append(QStringLiteral("o%1.txt").arg(i));
        QVERIFY(writeOld(settled.last()));
    }
    QVERIFY(writeOld(name, "debut"));
    std::unique_ptr<TestFiles::HeldForWriting> writer;
    if (arrival == HeldOpen) {
        writer = std::make_unique<TestFiles::HeldForWriting>(path(name));
        QVERIFY(writer->holding());
    }
    form->chk_AUTO->trigger();
    form->Timer1->stop(); // the test ticks
    const QString tip = form->JvLED1->toolTip();
    const QDateTime first = kWritten.addSecs(60);
    const QDateTime second = first.addSecs(6);
    if (arrival == Recent)
        QVERIFY(TestFiles::setModified(path(name), second.addSecs(-2)));

    tick(first); // nothing seen before: nothing has settled yet
    QVERIFY(!QFileInfo::exists(path("2021")));
    if (arrival == Growing) {
        QVERIFY(TestFiles::write(path(name), "debut, suite"));
        QVERIFY(TestFiles::setModified(path(name), kWritten));
    }
    tick(second);

    // Only settled files count for "more than four".
    const bool run = others + (settles ? 1 : 0) > 4;
    for (const QString& other : settled)
        QVERIFY2(QFileInfo::exists(path("2021/" + other)) == run, qPrintable(other));
    QCOMPARE(QFileInfo::exists(path(name)), !(run && settles));
    QCOMPARE(QFileInfo::exists(path("2021/" + name)), run && settles);
    if (!settles)
        QCOMPARE(TestFiles::read(path(name)),
                 arrival == Growing ? QByteArray("debut, suite") : QByteArray("debut"));
    // Passed over without a word: no box, nothing on the lamp's tip.
    QVERIFY2(dialogs->shown.isEmpty(), qPrintable(dialogs->texts().join('|')));
    QCOMPARE(form->JvLED1->toolTip(), tip);
}

// A download renamed to its final name when done is an ordinary file from then on: it is
// sorted once it has settled, under that name only.
void TestSettle::renamedDownloadIsSortedOnceSettled() {
    for (const char* other : {"o1.txt", "o2.txt", "o3.txt", "o4.txt"})
        QVERIFY(writeOld(other));
    QVERIFY(writeOld("film.mp4.crdownload", "film"));
    form->chk_AUTO->trigger();
    form->Timer1->stop();
    const QDateTime start = kWritten.addSecs(60);
    tick(start);
    tick(start.addSecs(6)); // four settled files: not more than four
    QCOMPARE(rootFiles().size(), 5);

    QVERIFY(QFile::rename(path("film.mp4.crdownload"), path("film.mp4")));
    tick(start.addSecs(12)); // a name not seen before has not settled
    QCOMPARE(rootFiles().size(), 5);
    QVERIFY(!QFileInfo::exists(path("2021")));
    tick(start.addSecs(18));
    QCOMPARE(rootFiles(), QStringList{});
    QCOMPARE(TestFiles::entries(path("2021")),
             (QStringList{"film.mp4", "o1.txt", "o2.txt", "o3.txt", "o4.txt"}));
    QCOMPARE(TestFiles::read(path("2021/film.mp4")), QByteArray("film"));
    QVERIFY(dialogs->shown.isEmpty());
}

// A file the automatic mode cannot copy is said on the status bar and the lamp's tip; the run
// goes on with the others and no box waits for a click.
void TestSettle::autoModeCopyFailureShowsNoBox() {
    for (const char* name : {"o1.txt", "o2.txt", "o3.txt", "o4.txt", "o5.txt"})
        QVERIFY(writeOld(name));
    QVERIFY(QDir().mkpath(path("2021/o3.txt"))); // a folder holds its place
    form->chk_AUTO->trigger();
    form->Timer1->stop();
    tick(kWritten.addSecs(60));
    tick(kWritten.addSecs(66));

    QVERIFY2(dialogs->shown.isEmpty(), qPrintable(dialogs->texts().join('|')));
    QCOMPARE(rootFiles(), QStringList{"o3.txt"});
    QVERIFY(QFileInfo::exists(path("2021/o5.txt")));
    // The status bar goes on with the run's count; the lamp's tip keeps the failure.
    const QString tip = form->JvLED1->toolTip();
    QVERIFY2(tip.contains("#740: Echec copie") && tip.contains("o3.txt"), qPrintable(tip));

    // A run the user starts shows its box, the automatic mode on or not.
    form->Button1->click();
    QCOMPARE(dialogs->texts().filter("#740").size(), 1);
    QCOMPARE(rootFiles(), QStringList{"o3.txt"});
}

QTEST_MAIN(TestSettle)
#include "tst_settle.moc"
