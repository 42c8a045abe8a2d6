/*
 * Tests how the window loads and saves its settings and its on-screen placement. Each case builds
 * a window, either through the WindowTest helpers or by hand when an INI file must exist
 * beforehand, then closes it and reads the INI file back. Several cases make the save fail (an
 * immutable file, a full disk, a folder locked by another process) or close the window while a run
 * is under way. Those cases check that the close still returns in time, that one error dialog
 * appears and that the old file survives. The tests share the base class's state (form, dialogs,
 * appFolder, IniPath) and the global flags StopRequested and ApplicationTerminated. That is why
 * cleanup and some tests reset them.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Journal.h"
#include "Settings.h"
#include "StopRequest.h"
#include "TestFiles.h"
#include "WindowTest.h"
#include "outil32_WIN.h"
#include "outil32_ini.h"

using namespace settings;

namespace {

// The keys of a section, in file order.
QStringList keysOf(const QByteArray& content, const QByteArray& section) {
    QStringList keys;
    bool inside = false;
    // Trimming each line also drops a trailing '\r', so CRLF files such as the one in
    // fullDiskKeepsOldSettings split the same way. Every '[' line decides again whether we are
    // inside, so a section that appears twice is read twice. Duplicate keys are kept, each as the
    // text before its first '='.
    for (const QByteArray& raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inside = line == "[" + section + "]";
        else if (inside && line.contains('='))
            keys.append(QString::fromUtf8(line.left(line.indexOf('='))));
    }
    return keys;
}

// The ten keys in their order, then the date-of-capture option.
const QStringList kTenKeys{"DOSSIER",  "PAGE",      "alpha",   "A",    "M",         "D",
                           "MOUCHARD", "AUTOCLOSE", "DIALOGS", "AUTO", "PRISEDEVUE"};

// Ends the test program when a step hangs: a window that waits for itself would otherwise keep
// the suite until its time-out, and say nothing of where.
class Watchdog {
public:
    // The thread waits with a predicate, so a spurious wake-up cannot end the watch early. If the
    // time runs out with m_done still false, qFatal aborts the whole test process, not just the
    // current case.
    explicit Watchdog(int seconds) {
        m_thread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                qFatal("the window hung for %d s", seconds);
        });
    }
    // The flag is set under the lock before the notification, so the waiting thread cannot miss
    // it. join then blocks until the watch thread ends, so a Watchdog covers exactly the scope it
    // lives in.
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    // This is the predicate of the wait, read and written only while m_mutex is held.
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

// Each private slot is a Qt Test case, and each pair ending in _data supplies the rows for the
// case of the same name.
class TestSettings : public WindowTest {
    Q_OBJECT
private slots:
    // Qt Test calls this after every case. It resets the work area to an empty rectangle, so a
    // rectangle forced by placement does not leak into later cases.
    void cleanup() {
        destroyWindow();
        setWorkAreaForTesting({});
    }

    void firstStartAndClose();
    void startRestoresSettings();
    void folderArgument_data();
    void folderArgument();
    void missingFolderArgument_data();
    void missingFolderArgument();
    void startFolderWithoutStoredFolder();
    void placement_data();
    void placement();
    void placementRoundTrip();
    void placementKeptOverRestarts_data();
    void placementKeptOverRestarts();
    void closeDuringSortRefusedThenSaved();
    void readOnlySettingsFile();
    void fullDiskKeepsOldSettings();
    void autoCloseAfterInterruptedRun();
    void closeDuringRunOnItsFolder_data();
    void closeDuringRunOnItsFolder();
    void closeWhileAnotherProgramHoldsTheFolder();

private:
    // This is the INI file next to the executable path that the base class sets for testing, named
    // after the program and written with native separators.
    QString settingsFile() const {
        return TestFiles::native(appFolder->filePath(TestProgramName + ".INI"));
    }
};

void TestSettings::firstStartAndClose() {
    createWindow();
    QCOMPARE(IniPath, settingsFile());
    QCOMPARE(form->JvDirectoryEdit1->Directory(), programFolder());
    QVERIFY(form->chk_A->isChecked() && !form->chk_ABC->isChecked());
    QVERIFY(form->chk_MOUCHARD->isChecked() && form->chk_Dialogs->isChecked());
    QVERIFY(!form->chk_AutoClose->isChecked());
    // Nothing is written at start; the file first appears when the window closes.
    QVERIFY(!QFileInfo::exists(settingsFile()));

    form->JvDirectoryEdit1->setDirectory(rootPath());
    QVERIFY(form->close());
    const QByteArray saved = TestFiles::read(settingsFile());
    // Closing writes the OPTIONS keys in exactly this order. The section named after the program
    // holds only the Form1 placement.
    QCOMPARE(keysOf(saved, "OPTIONS"), kTenKeys);
    QCOMPARE(keysOf(saved, TestProgramName.toUtf8()), QStringList{"Form1"});
    QCOMPARE(IniReadString("OPTIONS", "DOSSIER", "", settingsFile()), rootPath());
    // The close also creates the journal's log folder under the chosen root.
    QVERIFY(QFileInfo(journal::LogFolder(rootPath())).isDir());
    QVERIFY(dialogs->shown.isEmpty());
}

void TestSettings::startRestoresSettings() {
    // A real folder is used, so the stored DOSSIER names a folder that exists when the window
    // starts.
    QTemporaryDir other(QDir::tempPath() + "/other-XXXXXX");
    // Written before the window exists, as an earlier session would have left it.
    appFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/app-XXXXXX");
    const QString file = appFolder->filePath(TestProgramName + ".INI");
    QVERIFY(TestFiles::write(file, "[OPTIONS]\nDOSSIER=" + other.path().toUtf8() +
                                       "\nPAGE=1\nalpha=1\nA=1\nM=0\nD=1\nMOUCHARD=0\n"
                                       "AUTOCLOSE=1\nDIALOGS=0\nAUTO=1\n"));
    // The window is built by hand rather than through createWindow, so that the INI file written
    // above is already in place. Clearing IniPath makes the constructor choose the settings file
    // again.
    ExeNames::setExecutablePathForTesting(TestFiles::native(appFolder->filePath(TestProgramName)));
    root = std::make_unique<QTemporaryDir>();
    dialogs = std::make_unique<RecordingPresenter>();
    IniPath.clear();
    form = std::make_unique<TestForm1>();
    form->show();

    QCOMPARE(form->JvDirectoryEdit1->Directory(), TestFiles::native(other.path()));
    QVERIFY(form->chk_ABC->isChecked() && form->chk_A->isChecked()); // both come back
    QVERIFY(!form->chk_M->isChecked() && form->chk_D->isChecked());
    QVERIFY(!form->chk_MOUCHARD->isChecked() && form->chk_AutoClose->isChecked());
    QVERIFY(!form->chk_Dialogs->isChecked());
    QVERIFY(!form->chk_AUTO->isChecked() && !form->Timer1->isActive()); // never restored
    // The file says PAGE=1, yet both page controls still start on tab 0.
    QCOMPARE(form->PageControl_Range->TabIndex(), 0);
    QCOMPARE(form->PageControl_Fichiers->TabIndex(), 0);
    QCOMPARE(form->Button1->Caption(), QStringLiteral("RANGER Tout !"));
    // The last box that changed was "Jour": its preview, year and day, ends in panel 0.
    QCOMPARE(panel0(), TestFiles::native(QDate::currentDate().toString("yyyy/dd")));
}

void TestSettings::folderArgument_data() {
    // The working folder is relative to the base folder, and an empty one means the base folder
    // itself. For example, the row "parent" passes "../given" from base/other, which resolves to
    // base/given. The row "dot" passes "." from base/given.
    QTest::addColumn<QString>("argument"); // "@" stands for the base folder
    QTest::addColumn<QString>("workingFolder");
    QTest::addColumn<QString>("expected"); // below the base folder
    QTest::newRow("absolute") << "@/given"
                              << ""
                              << "given";
    QTest::newRow("trailing delimiter") << "@/given/"
                                        << ""
                                        << "given/";
    QTest::newRow("dot") << "."
                         << "given"
                         << "given";
    QTest::newRow("relative name") << "given"
                                   << ""
                                   << "given";
    QTest::newRow("relative, trailing delimiter") << "given/"
                                                  << ""
                                                  << "given/";
    QTest::newRow("dot slash, doubled delimiters") << "./given//sub/."
                                                   << ""
                                                   << "given/sub";
    QTest::newRow("parent") << "../given"
                            << "other"
                            << "given";
}

void TestSettings::folderArgument() {
    QFETCH(QString, argument);
    QFETCH(QString, workingFolder);
    QFETCH(QString, expected);
    // base gets both given/sub and other, so every working folder and every expected folder
    // exists. The INI file placed in the expected folder points DOSSIER elsewhere and sets M=1.
    QTemporaryDir base(QDir::tempPath() + "/base-XXXXXX");
    QTemporaryDir elsewhere(QDir::tempPath() + "/elsewhere-XXXXXX");
    for (const char* folder : {"given/sub", "other"})
        QVERIFY(QDir().mkpath(base.filePath(folder)));
    const QString folder = QDir::cleanPath(base.filePath(expected));
    QVERIFY(TestFiles::write(folder + "/OrdalixParDate.INI",
                             "[OPTIONS]\nDOSSIER=" + elsewhere.path().toUtf8() + "\nM=1\n"));
    const QString before = QDir::currentPath();
    // The current directory is changed only while the window is created, so relative arguments
    // resolve against it. It is then set back for the rest of the process.
    QDir::setCurrent(base.filePath(workingFolder));
    createWindowWith({argument.replace("@", base.path()), elsewhere.path()});
    QDir::setCurrent(before);

    // Absolute and clean wherever it is used: the settings file, the root folder, both lists.
    const QString root = TestFiles::native(base.path() + "/" + expected);
    // The settings file comes from the argument's folder, not the program's folder. For the row
    // "trailing delimiter", folder is cleaned to base/given, while root, built without cleanPath,
    // keeps its final separator.
    QCOMPARE(IniPath, TestFiles::native(folder + "/OrdalixParDate.INI"));
    // The root follows the argument and not the stored DOSSIER. Other stored options such as M=1
    // are still read from that file.
    QCOMPARE(form->JvDirectoryEdit1->Directory(), root);
    QCOMPARE(QDir::cleanPath(form->JvDirectoryListBox1->Directory()), folder);
    QCOMPARE(QDir::cleanPath(form->JvDirectoryListBox2->Directory()), folder);
    QVERIFY(form->chk_M->isChecked());
    QVERIFY(form->close());
    // The close writes the argument's folder back into that same file and leaves nothing next to
    // the program.
    QCOMPARE(IniReadString("OPTIONS", "DOSSIER", "", IniPath), root);
    QVERIFY(!QFileInfo::exists(settingsFile()));
}

void TestSettings::missingFolderArgument_data() {
    QTest::addColumn<QString>("argument");
    QTest::newRow("absolute") << "/no/such/folder";
    QTest::newRow("relative") << "no-such-folder";
    QTest::newRow("a file") << QDir::tempPath() + "/a-file.txt";
}

void TestSettings::missingFolderArgument() {
    QFETCH(QString, argument);
    // The file is created so that the row "a file" names a path that exists but is not a folder.
    QVERIFY(TestFiles::write(QDir::tempPath() + "/a-file.txt"));
    // The usual settings, as an earlier session left them: they are the ones used.
    QTemporaryDir stored(QDir::tempPath() + "/stored-XXXXXX");
    createWindowWith({argument}, "[OPTIONS]\nDOSSIER=" + stored.path().toUtf8() + "\nM=1\n");
    // One warning is shown, with the argument after two CRLF pairs. The start then falls back to
    // the program folder's INI file and the DOSSIER stored there.
    QCOMPARE(dialogs->texts(),
             QStringList{"Le dossier passé en paramètre n'existe pas\r\n\r\n" + argument});
    QCOMPARE(dialogs->shown.first().type, mtWarning);
    QCOMPARE(IniPath, settingsFile());
    QCOMPARE(form->JvDirectoryEdit1->Directory(), TestFiles::native(stored.path()));
    QCOMPARE(form->JvDirectoryListBox2->Directory(), TestFiles::native(stored.path()));
    QVERIFY(form->chk_M->isChecked());
    QVERIFY(form->close());
    QCOMPARE(IniReadString("OPTIONS", "DOSSIER", "", settingsFile()),
             TestFiles::native(stored.path()));
}

void TestSettings::startFolderWithoutStoredFolder() {
    // A portable copy starts in its own folder (firstStartAndClose); an installed one, whose
    // folder it cannot write, on the user's home.
    appFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/app-XXXXXX");
    // chattr +i makes the folder immutable so the program cannot write there. The case is skipped
    // where this is refused. The guard removes the flag again so QTemporaryDir can delete the
    // folder.
    if (TestFiles::run("chattr", {"+i", appFolder->path()}) != 0)
        QSKIP("chattr +i is not available here");
    const auto writable = qScopeGuard([&] { TestFiles::run("chattr", {"-i", appFolder->path()}); });
    ExeNames::setExecutablePathForTesting(TestFiles::native(appFolder->filePath(TestProgramName)));
    root = std::make_unique<QTemporaryDir>();
    dialogs = std::make_unique<RecordingPresenter>();
    IniPath.clear();
    form = std::make_unique<TestForm1>();
    // The window is never shown. The constructor alone picks the home folder as root and the
    // per-user configuration location for the INI file, and it asks nothing.
    QCOMPARE(form->JvDirectoryEdit1->Directory(), QDir::homePath());
    QCOMPARE(IniPath, QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/" +
                          TestProgramName + ".INI");
    QVERIFY(dialogs->shown.isEmpty());
}

void TestSettings::placement_data() {
    // A stored placement is "left:top:width:height", read against a 1920x1040 work area. In the
    // row "maximised", -8:-8:1936:1056 keeps its left but is clamped to top 0 and to the work
    // area's 1920x1040. A fifth piece is ignored. Missing or empty pieces keep the window's own
    // values: "two pieces" keeps 600x400, and "empty piece" keeps top 50.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("expected"); // the outer frame
    QTest::addColumn<QString>("error");
    QTest::newRow("beyond the right edge") << "3000:-20:800:600" << QRect(1320, 0, 800, 600) << "";
    QTest::newRow("maximised") << "-8:-8:1936:1056" << QRect(-8, 0, 1920, 1040) << "";
    QTest::newRow("left at the width") << "1920:5:500:300" << QRect(1920, 5, 500, 300) << "";
    QTest::newRow("five pieces") << "10:20:500:300:77" << QRect(10, 20, 500, 300) << "";
    QTest::newRow("two pieces") << "10:20" << QRect(10, 20, 600, 400) << "";
    QTest::newRow("empty piece") << "10::500:300" << QRect(10, 50, 500, 300) << "";
    // The pieces before the bad one are already applied: left becomes 10, while the top and size
    // stay at 50 and 600x400.
    QTest::newRow("not a number") << "10:x:500:300" << QRect(10, 50, 600, 400)
                                  << "''x'' n'est pas une valeur entière valide";
}

void TestSettings::placement() {
    QFETCH(QString, stored);
    QFETCH(QRect, expected);
    QFETCH(QString, error);
    QTemporaryDir folder;
    const QString file = folder.filePath("settings.INI");
    // The placement lives in a section named ExeName(false), under the window's object name.
    IniWriteString(ExeName(false), "Form1", stored, file);
    setWorkAreaForTesting(QRect(0, 0, 1920, 1040));
    QWidget window;
    window.setObjectName("Form1");
    window.setGeometry(40, 50, 600, 400);
    QString raised;
    // raised stays empty when LoadFormPlacement does not throw, so the rows with no error check
    // that nothing was raised.
    try {
        LoadFormPlacement(window, file);
    } catch (const EConvertError& e) {
        raised = e.message();
    }
    QCOMPARE(raised, error);
    QCOMPARE(window.frameGeometry(), expected);
}

void TestSettings::placementRoundTrip() {
    QTemporaryDir folder;
    const QString file = folder.filePath("settings.INI");
    QWidget window;
    window.setObjectName("Form1");
    window.setGeometry(100, 50, 600, 400);
    SaveFormPlacement(window, file);
    // The save writes the widget's geometry as four colon-separated pieces.
    QCOMPARE(IniReadString(ExeName(false), "Form1", "", file), QStringLiteral("100:50:600:400"));
    window.setGeometry(0, 0, 300, 200);
    // The window is changed before loading, so the comparison shows that the load set the
    // geometry, not that it was kept.
    setWorkAreaForTesting(QRect(0, 0, 1920, 1040));
    LoadFormPlacement(window, file);
    QCOMPARE(window.frameGeometry(), QRect(100, 50, 600, 400));
}

void TestSettings::placementKeptOverRestarts_data() {
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("offscreen") << false;
    QTest::newRow("under a window manager") << true;
}

void TestSettings::placementKeptOverRestarts() {
    QFETCH(bool, windowManager);
#ifdef _WIN32
    QSKIP("Windows asks a program to close through its windows (WM_CLOSE), which the offscreen "
          "platform does not make");
#endif
    // Each row runs the real program three times on one folder. The three saved placements must be
    // equal and not empty, so loading and saving again gives back the same string from one start
    // to the next.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess display;
    QProcess manager;
    // The window manager is stopped before the display it runs on.
    const auto stop = qScopeGuard([&] {
        for (QProcess* process : {&manager, &display}) {
            process->terminate();
            process->waitForFinished();
        }
    });
    if (windowManager) {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (xvfb.isEmpty() || openbox.isEmpty())
            QSKIP("Xvfb and openbox are not installed");
        // Xvfb picks a free display and writes its number on standard output.
        display.start(xvfb,
                      {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QVERIFY(display.waitForReadyRead(10000));
        // With -displayfd 1, Xvfb prints the display number it chose as its first line of output.
        // Both the manager and the program use that number through DISPLAY.
        environment.insert("DISPLAY", ":" + QString::fromLatin1(display.readLine()).trimmed());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        manager.setProcessEnvironment(environment);
        manager.start(openbox, {});
        QVERIFY(manager.waitForStarted());
        QTest::qSleep(1000); // openbox takes the screen
    } else {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir folder(QDir::tempPath() + "/placed-XXXXXX");
    QStringList stored;
    for (int start = 0; start < 3; ++start) {
        // Started, shown, then closed as a session's end closes it: the placement is saved.
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(ORDALIX_PROGRAM, {folder.path()});
        QVERIFY(program.waitForStarted());
        QTest::qSleep(1500);
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        // The folder argument puts the INI file in that folder. The placement is read from the
        // section "ordalix" there.
        stored.append(IniReadString("ordalix", "Form1", "", folder.filePath("OrdalixParDate.INI")));
    }
    QVERIFY(!stored.first().isEmpty());
    QCOMPARE(stored, QStringList(3, stored.first()));
}

void TestSettings::closeDuringSortRefusedThenSaved() {
    createWindow();
    QVERIFY(TestFiles::write(path("a.txt")));
    QVERIFY(TestFiles::write(path("b.txt")));
    form->JvDirectoryEdit1->setDirectory(rootPath());
    form->recordCommands = false;
    bool refused = false;
    // A zero-delay timer fires only once the event loop runs, which the click's sort allows. The
    // close is therefore tried in the middle of the run and is refused.
    QTimer::singleShot(0, form.get(), [&] { refused = !form->close(); });
    form->Button1->click();
    QVERIFY(refused);
    QVERIFY(!QFileInfo::exists(settingsFile())); // nothing saved then
    // Once the run is over, the same close succeeds and writes every option.
    QVERIFY(form->close());
    QCOMPARE(keysOf(TestFiles::read(settingsFile()), "OPTIONS"), kTenKeys);
}

void TestSettings::readOnlySettingsFile() {
    createWindow();
    QVERIFY(TestFiles::write(settingsFile(), "[OPTIONS]\nA=1\n"));
    // The file is made immutable after it is written, and the flag is removed right after the
    // close. The checks then run on a file that can be removed.
    if (TestFiles::run("chattr", {"+i", settingsFile()}) != 0)
        QSKIP("chattr +i is not available here");
    const bool closed = form->close();
    TestFiles::run("chattr", {"-i", settingsFile()});
    // A failed save does not keep the window open. It shows one dialog with error 504 and leaves
    // the old content byte for byte.
    QVERIFY(closed);
    QCOMPARE(dialogs->shown.size(), 1);
    QCOMPARE(dialogs->texts().first(),
             "ERREUR form1, ini save : 504 \r\nImpossible d'écrire dans " + settingsFile());
    QCOMPARE(TestFiles::read(settingsFile()), QByteArray("[OPTIONS]\nA=1\n"));
    // The save stopped at its first failure: the journals were not tidied, no log folder.
    QVERIFY(!QFileInfo::exists(journal::LogFolder(form->JvDirectoryEdit1->Directory())));
}

void TestSettings::fullDiskKeepsOldSettings() {
    createWindow();
    QTemporaryDir mount(QDir::tempPath() + "/full-XXXXXX");
    // A 64 KiB tmpfs needs mount rights, so the case is skipped without them.
    if (TestFiles::run("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mount.path()}) != 0)
        QSKIP("mounting a small file system is not permitted here");
    const QString file = mount.filePath("OrdalixParDate.INI");
    const QByteArray old = "[OPTIONS]\r\nDOSSIER=" + QByteArray(2000, 'x') + "\r\n";
    TestFiles::write(file, old);
    // The filler is as large as the whole file system, so only part of it can be written. The file
    // system is left without free space for the save.
    TestFiles::write(mount.filePath("filler"), QByteArray(64 * 1024, 'f')); // fills what is left
    // IniPath is pointed at the file on the small file system directly. chk_ABC is changed so the
    // save has a new value to write.
    IniPath = file;
    form->JvDirectoryEdit1->setDirectory(mount.path());
    form->chk_ABC->setChecked(true);
    const bool closed = form->close();
    const QByteArray after = TestFiles::read(file);
    // The listing, including hidden names, is taken before unmounting, so a temporary file left by
    // the save would show up.
    const QStringList left = QDir(mount.path()).entryList(QDir::Files | QDir::Hidden);
    TestFiles::run("umount", {mount.path()});
    QVERIFY(closed);
    QCOMPARE(dialogs->shown.size(), 1);
    QVERIFY(dialogs->texts().first().startsWith("ERREUR form1, ini save : 504 \r\n"));
    // Whatever the save managed, the file reads as it was or as one more value: never cut.
    QVERIFY(after.startsWith(old));
    QCOMPARE(left, (QStringList{"filler", "OrdalixParDate.INI"})); // no temporary left over
}

void TestSettings::autoCloseAfterInterruptedRun() {
    createWindow();
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(TestFiles::write(path(name)));
    form->JvDirectoryEdit1->setDirectory(rootPath());
    form->recordCommands = false;
    form->chk_AutoClose->setChecked(true);
    form->chk_MOUCHARD->setChecked(false);
    form->JvFileListBox1->setFocus();
    // The space key reaches the file list while the run is under way and interrupts it. The dialog
    // text below records that interruption.
    QTimer::singleShot(0, form.get(),
                       [this] { QTest::keyClick(form->JvFileListBox1, Qt::Key_Space); });
    form->Button1->click();
    QVERIFY(dialogs->texts().contains("Interruption utilisateur"));
    // Two of the three files are still in the root after the interruption.
    QCOMPARE(rootFiles().size(), 2);
    QCOMPARE(keysOf(TestFiles::read(settingsFile()), "OPTIONS"), kTenKeys);
    // With AUTOCLOSE on, the interrupted run still saves the options and ends the application.
    // StopRequested is reset so that the stop does not carry over into later cases.
    QVERIFY(ApplicationTerminated());
    StopRequested = false;
}

void TestSettings::closeDuringRunOnItsFolder_data() {
    QTest::addColumn<QString>("run");
    QTest::newRow("flatten") << "flatten";
    QTest::newRow("sort") << "sort";
    QTest::newRow("undo") << "undo";
}

// Started on a folder, the window keeps its settings in that folder, which the run holds: the
// close's save must not wait for the run's own hold.
void TestSettings::closeDuringRunOnItsFolder() {
    QFETCH(QString, run);
    QTemporaryDir given(QDir::tempPath() + "/given-XXXXXX");
    // Sixty files, half of them in a subfolder, keep the run going long enough for the queued
    // close to arrive while it is still running.
    for (int i = 0; i < 30; ++i)
        QVERIFY(TestFiles::write(given.filePath(QString("sub/f%1.txt").arg(i))));
    for (int i = 0; i < 30; ++i)
        QVERIFY(TestFiles::write(given.filePath(QString("g%1.txt").arg(i))));
    createWindowWith({given.path()});
    const QString settings = TestFiles::native(given.filePath("OrdalixParDate.INI"));
    QCOMPARE(IniPath, settings);
    form->recordCommands = false;
    form->chk_ABC->setChecked(true);
    if (run == "undo")
        form->Button1->click(); // the sort to take back

    // If the save waited on the lock that the run itself holds, the close would never return. The
    // watchdog then ends the process after 60 s instead of letting the suite stall.
    const Watchdog watchdog(60);
    bool closedDuring = true;
    QTimer::singleShot(0, form.get(), [&] { closedDuring = form->close(); });
    if (run == "flatten") {
        form->PageControl_Range->setTabIndex(1);
        form->Button2->click();
    } else if (run == "sort") {
        form->Button1->click();
    } else {
        form->mnu_ANNULER->trigger();
    }
    if (run == "flatten") {
        // The close is taken at once; the walk ends behind it.
        QVERIFY(closedDuring);
        QVERIFY(ApplicationTerminated());
        // The terminated flag is cleared so that later cases start with a live application.
        ClearApplicationTerminatedForTesting();
    } else {
        // A sort or an undo under way is stopped first; the window then closes.
        QVERIFY(!closedDuring);
        // The refused close left a stop request behind. It is cleared before the second close,
        // which then succeeds.
        StopRequested = false;
        QVERIFY(form->close());
    }
    QCOMPARE(IniReadString("OPTIONS", "DOSSIER", "", settings), TestFiles::native(given.path()));
    // The DOSSIER key is written into the given folder, and no save error appears in any dialog.
    QVERIFY(!dialogs->texts().join("|").contains("ini save"));
}

// Another program holding the folder makes the save wait a while, never for ever: it then
// fails as any failed write does, and the window closes.
void TestSettings::closeWhileAnotherProgramHoldsTheFolder() {
#ifdef _WIN32
    QSKIP("the folder is held by util-linux's flock, which Windows lacks; the platform tests "
          "hold it there");
#else
    QTemporaryDir given(QDir::tempPath() + "/held-XXXXXX");
    createWindowWith({given.path()});
    const QString settings = TestFiles::native(given.filePath("OrdalixParDate.INI"));
    QCOMPARE(IniPath, settings);
    QTemporaryDir scratch;
    const QString ready = scratch.filePath("ready");
    QProcess holder;
    // flock holds the folder's lock while sh runs. With sh -c, the word after the script becomes
    // $0, so the ready file is created only once the lock is taken.
    holder.start("flock", {given.path(), "sh", "-c", "touch \"$0\"; sleep 60", ready});
    if (!holder.waitForStarted())
        QSKIP("util-linux's flock is not available here");
    const auto stopHolder = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    QElapsedTimer held;
    held.start();
    // This waits up to 10 s for the ready file, so the close starts only while the folder is
    // really held.
    while (!QFileInfo::exists(ready) && held.elapsed() < 10000)
        QThread::msleep(20);
    QVERIFY(QFileInfo::exists(ready));

    const Watchdog watchdog(60);
    QElapsedTimer closing;
    closing.start();
    // The close must still succeed. It must take under 10 s, show the same 504 error as any failed
    // write, and create no settings file.
    QVERIFY(form->close());
    const qint64 took = closing.elapsed();
    QVERIFY2(took < 10000, qPrintable(QString("the close took %1 ms").arg(took)));
    QCOMPARE(dialogs->texts(),
             QStringList{"ERREUR form1, ini save : 504 \r\nImpossible d'écrire dans " + settings});
    QVERIFY(!QFileInfo::exists(settings));
#endif
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
