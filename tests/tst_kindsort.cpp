// Sorting by the kind of file: its folder outermost, the other criteria below it, companions
// going with their photo or video, the plan, the folder run, the undo, and the window's box
// kept in the settings.
#include <QCryptographicHash>
#include <QDirIterator>
#include <QGroupBox>
#include <QTemporaryDir>

#include "FormViews.h"
#include "Placement.h"
#include "Settings.h"
#include "Sorting.h"
#include "StopRequest.h"
#include "TestFiles.h"
#include "Undo.h"
#include "WindowTest.h"
#include "outil32_ini.h"

using namespace sorting;

namespace {

const QDateTime kMarch5(QDate(2021, 3, 5), QTime(10, 0));
const QDateTime kNovember(QDate(2023, 11, 30), QTime(8, 15));
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(32, 0);

struct Request : SortRequest {
    bool letter = false, year = false, month = false, day = false, kind = false;
    QString RootFolder() const override { return TestFiles::native("/r"); }
    bool ByLetter() const override { return letter; }
    bool ByYear() const override { return year; }
    bool ByMonth() const override { return month; }
    bool ByDay() const override { return day; }
    bool ByKind() const override { return kind; }
    bool Journal() const override { return false; }
    bool Warnings() const override { return true; }
    bool AutoMode() const override { return false; }
    bool AutoClose() const override { return false; }
    bool CaptureDate() const override { return false; }
};

// Every entry below a folder: a file's content hash and time, "/" for a folder.
QMap<QString, QString> treeOf(const QString& root) {
    // Keys are paths relative to the root; values are the SHA-256 of the content and the
    // modification time in milliseconds, or "/" for a folder. Two maps compare equal only when the
    // same files and folders exist with the same contents and times, so an undo must also restore
    // times and remove any kind folder it made.
    QMap<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Drops the root and the separator after it, e.g. root "/tmp/x" and entry
        // "/tmp/x/Images/a.jpg" give "Images/a.jpg".
        const QString relative = path.mid(root.size() + 1);
        // Folders are kept as "/" entries so that an empty folder left behind still makes the
        // trees differ.
        if (it.fileInfo().isDir()) {
            tree.insert(relative, "/");
            continue;
        }
        tree.insert(
            relative,
            QCryptographicHash::hash(TestFiles::read(path), QCryptographicHash::Sha256).toHex() +
                " " + QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch()));
    }
    return tree;
}

} // namespace

// Each test gets a fresh window from WindowTest: init creates it and points its folder box at the
// test root, and cleanup destroys it.
class TestKindSort : public WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void destinations_data();
    void destinations();
    void fileRunByKindAndUndo();
    void companionsFollowTheCaptureDate();
    void badKindLinesAreToldAndTheRunGoesOn();
    void folderRun_data();
    void folderRun();
    void boxIsKeptInTheSettings();

private:
    void setCriteria(const QString& criteria);
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_state;
};

void TestKindSort::initTestCase() {
    // Run records and trash of this test alone: the undo takes back the last run, ours.
    m_state = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/state-XXXXXX");
    // On Windows only LOCALAPPDATA is redirected, so m_data is created but not used there.
    m_data = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/data-XXXXXX");
#ifdef _WIN32
    qputenv("LOCALAPPDATA", QDir::toNativeSeparators(m_state->path()).toUtf8());
#else
    qputenv("XDG_STATE_HOME", m_state->path().toUtf8());
    qputenv("XDG_DATA_HOME", m_data->path().toUtf8());
#endif
}

void TestKindSort::init() {
    createWindow();
    form->recordCommands = false;
    form->chk_MOUCHARD->setChecked(false);
    form->JvDirectoryEdit1->setDirectory(rootPath());
    // StopRequested is a global that outlives each window, so it is cleared before every test so
    // that it cannot cut a run short.
    StopRequested = false;
}

void TestKindSort::cleanup() {
    destroyWindow();
}

// Each letter ticks one box (L chk_ABC, Y chk_A, M chk_M, D chk_D, T chk_TYPE), and an absent
// letter unticks it, so every call sets all five boxes.
void TestKindSort::setCriteria(const QString& criteria) {
    form->chk_ABC->setChecked(criteria.contains('L'));
    form->chk_A->setChecked(criteria.contains('Y'));
    form->chk_M->setChecked(criteria.contains('M'));
    form->chk_D->setChecked(criteria.contains('D'));
    form->chk_TYPE->setChecked(criteria.contains('T'));
}

void TestKindSort::destinations_data() {
    QTest::addColumn<QString>("criteria");
    // Example: with the date {2021, "03", "05"}, "TYM" gives Archives/2021/03. "TYD" has a day
    // with no month between it and the year, so no destination is found.
    QTest::addColumn<QString>("relative"); // empty: the criteria lead nowhere
    QTest::newRow("kind alone") << "T"
                                << "Archives";
    QTest::newRow("kind and letter") << "TL"
                                     << "Archives/R";
    QTest::newRow("kind, year, month") << "TYM"
                                       << "Archives/2021/03";
    QTest::newRow("kind, month, day") << "TMD"
                                      << "Archives/03/05";
    QTest::newRow("kind, year and day lead nowhere") << "TYD"
                                                     << "";
    QTest::newRow("no kind, as before") << "YM"
                                        << "2021/03";
}

void TestKindSort::destinations() {
    QFETCH(QString, criteria);
    QFETCH(QString, relative);
    Request request;
    request.letter = criteria.contains('L');
    request.year = criteria.contains('Y');
    request.month = criteria.contains('M');
    request.day = criteria.contains('D');
    request.kind = criteria.contains('T');
    QString found;
    QCOMPARE(
        KindRelativeDestination(request, "Archives", "Rapport.tar.gz", {2021, "03", "05"}, found),
        !relative.isEmpty());
    if (!relative.isEmpty())
        QCOMPARE(found, TestFiles::native(relative));
}

void TestKindSort::fileRunByKindAndUndo() {
    const QList<std::pair<QString, QByteArray>> files{
        {"rapport.pdf", "%PDF-1.4\n"}, {"IMG_1.JPG", "photo"},   {"IMG_1.xmp", "<x/>"},
        {"film.mkv", "film"},          {"film.srt", "1\n00:00"}, {"setup.exe", "MZ"},
        {"sources.tar.gz", "gz"},      {"capture.qqq", kPng},    {"seul.xmp", "<x/>"},
        {"sansextension", "reste"}};
    // Every file is first given the March 2021 time; the loop below then moves three of them to
    // November 2023.
    for (const auto& [name, content] : files) {
        QVERIFY(TestFiles::write(path(name), content));
        QVERIFY(TestFiles::setModified(path(name), kMarch5));
    }
    // A sidecar and subtitles changed later than their photo and video: they go with them all
    // the same; a sidecar without its photo goes by its own date.
    for (const char* name : {"IMG_1.xmp", "film.srt", "seul.xmp"})
        QVERIFY(TestFiles::setModified(path(name), kNovember));
    // The snapshot is taken after all times are set, so the undo is checked against these exact
    // times.
    const auto before = treeOf(rootPath());
    setCriteria("TYM");
    // The file list is refreshed so that the form sees the new files before the plan is built.
    form->JvFileListBox1->Update();

    // The plan is built from the form's state without moving anything.
    const QStringList plan = SortPlan(FormSortWindow(*form));
    for (const char* line :
         {"rapport.pdf → Documents/2021/03", "IMG_1.xmp → Images/2021/03 (accompagne IMG_1.JPG)",
          "film.srt → Vidéos/2021/03 (accompagne film.mkv)",
          "capture.qqq → Images/2021/03 (type d'après le contenu)", "seul.xmp → Images/2023/11"})
        QVERIFY2(plan.contains(TestFiles::native(line)), qPrintable(plan.join('\n')));
    QCOMPARE(plan.size(), files.size() - 1); // the name without a dot is not listed

    form->Button1->click();
    // The first dialog of the run names the criteria in their nesting order: kind, then year, then
    // month.
    QVERIFY(dialogs->shown.first().text.contains("ranger par TYPE ANNEE MOIS"));
    for (const char* file :
         {"Documents/2021/03/rapport.pdf", "Images/2021/03/IMG_1.JPG", "Images/2021/03/IMG_1.xmp",
          "Vidéos/2021/03/film.mkv", "Vidéos/2021/03/film.srt", "Programmes/2021/03/setup.exe",
          "Archives/2021/03/sources.tar.gz", "Images/2021/03/capture.qqq",
          "Images/2023/11/seul.xmp"})
        QVERIFY2(QFileInfo::exists(path(file)), file);
    QCOMPARE(rootFiles(), QStringList{"sansextension"});

    // The undo brings every file back, companions with their photo, and takes the kind
    // folders away.
    dialogs->shown.clear();
    form->mnu_ANNULER->trigger();
    // Equal trees mean every file is back with its content and time, and the Documents, Images and
    // other kind folders are gone.
    QCOMPARE(treeOf(rootPath()), before);
}

void TestKindSort::companionsFollowTheCaptureDate() {
    // Without the kind, the capture date decides a photo's folder: its sidecar goes with it.
    // By the last change alone, each file goes by its own date, as always.
    for (const bool capture : {true, false}) {
        QVERIFY(TestFiles::write(path("IMG_20210305_101010.jpg"), "photo"));
        QVERIFY(TestFiles::write(path("IMG_20210305_101010.xmp"), "<x/>"));
        QVERIFY(TestFiles::setModified(path("IMG_20210305_101010.jpg"), kNovember));
        QVERIFY(TestFiles::setModified(path("IMG_20210305_101010.xmp"), kNovember));
        setCriteria("YM");
        form->chk_PRISEDEVUE->setChecked(capture);
        form->Button1->click();
        // With the capture date on, both files land in 2021/03 even though both were changed in
        // November 2023; without it, they go by that November time.
        const QString folder = capture ? "2021/03/" : "2023/11/";
        QVERIFY(QFileInfo::exists(path(folder + "IMG_20210305_101010.jpg")));
        QVERIFY(QFileInfo::exists(path(folder + "IMG_20210305_101010.xmp")));
    }
}

void TestKindSort::badKindLinesAreToldAndTheRunGoesOn() {
    QVERIFY(TestFiles::write(IniPath, "[OPTIONS]\nA=1\n[TYPES]\nLivres=epub\nCON=pdf\n"));
    const QByteArray settings = TestFiles::read(IniPath);
    QVERIFY(TestFiles::write(path("roman.epub"), "livre"));
    QVERIFY(TestFiles::write(path("facture.pdf"), "%PDF"));
    setCriteria("T");
    form->Button1->click();
    QVERIFY(QFileInfo::exists(path("Livres/roman.epub")));
    QVERIFY(QFileInfo::exists(path("Documents/facture.pdf")));
    const QStringList warnings = dialogs->texts().filter("[TYPES], ligne 5");
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().contains("« CON »"));
    // The settings' own lines are read, never rewritten by a run.
    QVERIFY(TestFiles::read(IniPath).startsWith(settings));
}

void TestKindSort::folderRun_data() {
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<QStringList>("after"); // the root's folders after the run
    QTest::addColumn<QString>("planned");   // a line of the plan
    // By kind alone, Voyage has no kind and stays; Images stays because its name is already a
    // sorting name.
    QTest::newRow("kind alone: folders stay")
        << "T" << QStringList{"Images", "Voyage"}
        << "Voyage (laissé : un dossier n'a pas de type de fichier : rangé par type seul, il "
           "reste à sa place)";
    // With the year, Voyage goes to 2021, taken from its March 2021 time, and Images is still
    // left.
    QTest::newRow("kind and year: by the year, the kind folders stay")
        << "TY" << QStringList{"2021", "Images"} << "Voyage → 2021";
}

void TestKindSort::folderRun() {
    QFETCH(QString, criteria);
    QFETCH(QStringList, after);
    QFETCH(QString, planned);
    QVERIFY(TestFiles::write(path("Voyage/plage.jpg"), "plage"));
    QVERIFY(TestFiles::write(path("Images/2020/vieux.jpg"), "vieux"));
    // Folder times are set after the files are written, since writing inside a folder changes its
    // time.
    QVERIFY(TestFiles::setModified(path("Voyage"), kMarch5));
    QVERIFY(TestFiles::setModified(path("Images"), kMarch5));
    setCriteria(criteria);
    // Together with the refresh below, the second tab makes the plan and the run act on the root's
    // folders.
    form->PageControl_Fichiers->setTabIndex(1);
    form->JvDirectoryListBox1->Update();
    const QStringList plan = SortPlan(FormSortWindow(*form));
    QVERIFY2(plan.contains(TestFiles::native(planned)), qPrintable(plan.join('\n')));
    QVERIFY(plan.contains("Images (laissé : déjà un nom de rangement)"));
    form->Button1->click();
    // entryList sorts by name, so the expected lists are given in alphabetical order.
    QCOMPARE(QDir(rootPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), after);
}

void TestKindSort::boxIsKeptInTheSettings() {
    // The box sits under its label, below the four others, which keep their places.
    QCOMPARE(form->chk_TYPE->text(), QStringLiteral("Type de fichier"));
    QCOMPARE(form->Label4->text(), QStringLiteral("Nature"));
    // The day box keeps its exact rectangle; the new label and box are only checked to sit below
    // it and inside the group box.
    QCOMPARE(form->chk_D->geometry(), QRect(38, 132, 68, 17));
    QVERIFY(form->chk_TYPE->geometry().top() > form->Label4->geometry().bottom());
    QVERIFY(form->Label4->geometry().top() > form->chk_D->geometry().bottom());
    QVERIFY(form->GroupBox1->contentsRect().contains(form->chk_TYPE->geometry()));
    // Off by default; nothing is written for it until it has been ticked.
    QVERIFY(!form->chk_TYPE->isChecked());
    form->INI_Save->Execute();
    // While the box is unticked and has never been ticked, saving writes no TYPE key, so the
    // "absent" default comes back.
    QCOMPARE(IniReadString("OPTIONS", "TYPE", "absent", IniPath), "absent");
    form->chk_TYPE->setChecked(true);
    form->INI_Save->Execute();
    QByteArray content = TestFiles::read(IniPath);
    // Once ticked, the key is written after PRISEDEVUE in the file.
    QVERIFY(content.indexOf("TYPE=1") > content.indexOf("PRISEDEVUE="));
    form->chk_TYPE->setChecked(false);
    // Unticking and then reloading ticks the box again, which shows the load reads the saved
    // TYPE=1.
    form->INI_GET->Execute();
    QVERIFY(form->chk_TYPE->isChecked());
    form->chk_TYPE->setChecked(false);
    form->INI_Save->Execute();
    // After the box has been ticked once, unticking it writes an explicit 0 rather than dropping
    // the key.
    QCOMPARE(IniReadString("OPTIONS", "TYPE", "", IniPath), "0");
    form->chk_TYPE->setChecked(true);
    form->INI_GET->Execute();
    QVERIFY(!form->chk_TYPE->isChecked());
    // Saving the options never creates a [TYPES] section.
    QVERIFY(!TestFiles::read(IniPath).contains("[TYPES]"));
}

QTEST_MAIN(TestKindSort)
#include "tst_kindsort.moc"
