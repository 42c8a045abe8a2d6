/*
 * Checks the main window of the file-sorting program through its widgets, the way a user would
 * reach it, one fresh window per test. TestWindow inherits the fixture from WindowTest: init()
 * builds the window before each test function and each data row, and cleanup() destroys it
 * afterwards. Tests build files and folders under the fixture's root path, point the directory
 * edit at them, then click, type, drop or run timers. They check the lists, status bar panel 0,
 * captions, recorded commands, dialogs shown and the global StopRequested flag.
 */
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabBar>
#include <QUrl>

#include "StopRequest.h"
#include "TestFiles.h"
#include "WindowTest.h"

using namespace controls;

namespace {
// Returns a point 6 pixels in from the box's left edge and halfway down, so a click lands at the
// box's left end rather than at the centre of its text.
QPoint onBox(QCheckBox* box) {
    return QPoint(6, box->height() / 2);
}
} // namespace

class TestWindow : public WindowTest {
    Q_OBJECT
private slots:
    // QtTest calls this before every test function and every data row, so no state carries over
    // between rows.
    void init() { createWindow(); }
    void cleanup() { destroyWindow(); }

    void layoutAndInitialValues();
    void criteriaInterplay_data();
    void criteriaInterplay();
    void previews_data();
    void previews();
    void rootFolderFeedsTheLists();
    void statusCountByOuterTab();
    void dropOnWindow();
    void doubleClickAncestorRow();
    void flattenTabDoubleClickAndWarning();
    void innerTabChangesCaption();
    void enterClicksDefaultButton();
    void refreshAndExplore();
    // setUrlHandler in refreshAndExplore routes "file" URLs to this slot by name, so opening a
    // folder records its native path instead of starting the desktop's file browser.
    void explored(const QUrl& url) { m_explored.append(TestFiles::native(url.toLocalFile())); }
    void autoModeStates();
    void timerTick_data();
    void timerTick();
    void imagesAreDrawn();

private:
    // Paths received by explored(), in call order.
    QStringList m_explored;
};

void TestWindow::layoutAndInitialValues() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Ordalix : Vermilux ***{:- V.21.12"));
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    // Every widget, menu and timer must be reachable by its object name; the name doubles as the
    // failure message.
    for (const char* name : {"PageControl_Range",
                             "TabSheet1",
                             "PageControl_Fichiers",
                             "TabSheet3",
                             "JvCaptionPanel3",
                             "JvFileListBox1",
                             "TabSheet4",
                             "JvCaptionPanel2",
                             "JvDirectoryListBox1",
                             "Panel1",
                             "GroupBox1",
                             "Label1",
                             "chk_ABC",
                             "Label2",
                             "chk_A",
                             "Label3",
                             "chk_M",
                             "chk_D",
                             "Button1",
                             "TabSheet2",
                             "panel_files",
                             "JvDirectoryListBox2",
                             "Panel3",
                             "Panel4",
                             "Button3",
                             "Button2",
                             "Gbox_derange",
                             "lbl_derange",
                             "Gauge1",
                             "JvStatusBar1",
                             "JvCaptionPanel1",
                             "JvDirectoryEdit1",
                             "JvLED1",
                             "JvDragDrop1",
                             "PopupMenu1",
                             "Timer1"})
        QVERIFY2(form->findChild<QObject*>(name), name);
    // Caption() keeps the text as set, while text() is what the button shows;
    // innerTabChangesCaption checks the two differ on line breaks.
    QCOMPARE(form->Button1->Caption(), QStringLiteral("RANGER Tout !"));
    QCOMPARE(form->Button2->Caption(), QStringLiteral("DéOrdalix !"));
    QCOMPARE(form->Button3->Caption(), QStringLiteral("!"));
    QVERIFY(form->chk_A->isChecked());
    // Only the year box starts ticked.
    QVERIFY(!form->chk_ABC->isChecked() && !form->chk_M->isChecked() && !form->chk_D->isChecked());
    QVERIFY(form->chk_MOUCHARD->isChecked() && form->chk_Dialogs->isChecked());
    QVERIFY(!form->chk_AUTO->isChecked() && !form->chk_AutoClose->isChecked());
    QVERIFY(!form->Timer1->isActive());
    // The auto-mode timer ticks every 6000 ms but stays off until auto mode is armed.
    QCOMPARE(form->Timer1->interval(), 6000);
    QVERIFY(!form->Gauge1->isVisible());
    QCOMPARE(form->JvDirectoryEdit1->Directory(), programFolder()); // no settings yet
    QCOMPARE(form->Raffraichir1->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(form->mnu_ANNULER->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Separators are recorded as "-" so the comparison also checks where the menu is split.
    QStringList menu;
    for (QAction* action : form->PopupMenu1->actions())
        menu.append(action->isSeparator() ? "-" : action->text());
    QCOMPARE(menu,
             (QStringList{
                 "Raffraichir", "Explorer le dossier racine", "Annuler le dernier rangement", "-",
                 "Ajouter des mouchards (trace + journal)", "Ranger et fermer", "Mode automatique",
                 "Surveiller ce dossier en arrière-plan", "Date de prise de vue (photos, vidéos)",
                 "Déplacer sans copie dans la corbeille", "-", "Activer les avertissements"}));
    // From top to bottom: the tabs, the status bar, the drop panel.
    QVERIFY(form->PageControl_Range->geometry().bottom() < form->JvStatusBar1->geometry().top());
    QVERIFY(form->JvStatusBar1->geometry().bottom() < form->JvCaptionPanel1->geometry().top());
    // The lamp sits to the right of the directory edit.
    QVERIFY(form->JvLED1->geometry().left() > form->JvDirectoryEdit1->geometry().right());
}

void TestWindow::criteriaInterplay_data() {
    QTest::addColumn<QString>("before"); // checked boxes among L(etter), A, M, D
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("how"); // left, right or space
    QTest::addColumn<QString>("after");
    // Worked row: years, months and days all ticked, a left click on the letter box leaves only
    // the letter ticked.
    QTest::newRow("letter clears the dates") << "AMD"
                                             << "chk_ABC"
                                             << "left"
                                             << "L";
    QTest::newRow("right-click clears, no tick") << "AM"
                                                 << "chk_ABC"
                                                 << "right"
                                                 << "";
    QTest::newRow("year clears the letter") << "L"
                                            << "chk_A"
                                            << "left"
                                            << "A";
    QTest::newRow("month clears the letter") << "L"
                                             << "chk_M"
                                             << "left"
                                             << "M";
    QTest::newRow("day leaves the letter") << "L"
                                           << "chk_D"
                                           << "left"
                                           << "LD";
    // Unlike a left click, the space bar on the year box adds it without clearing the letter.
    QTest::newRow("space bar leaves the letter") << "L"
                                                 << "chk_A"
                                                 << "space"
                                                 << "LA";
    // A right click unticks the month box and adds no tick, while the year box stays as it was.
    QTest::newRow("right-click on month") << "LA"
                                          << "chk_M"
                                          << "right"
                                          << "A";
    QTest::newRow("unticking the letter") << "L"
                                          << "chk_ABC"
                                          << "left"
                                          << "";
}

void TestWindow::criteriaInterplay() {
    QFETCH(QString, before);
    QFETCH(QString, box);
    QFETCH(QString, how);
    QFETCH(QString, after);
    const QList<QPair<QChar, CheckBox*>> boxes{
        {'L', form->chk_ABC}, {'A', form->chk_A}, {'M', form->chk_M}, {'D', form->chk_D}};
    // Rows such as "LA" need these setChecked calls to leave the other boxes as set; the expected
    // states show that a left click, not code, makes one box clear another.
    for (const auto& [letter, check] : boxes)
        check->setChecked(before.contains(letter));
    auto* target = widget<CheckBox>(box);
    if (how == "space") {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Space);
    } else {
        // Clicks go to onBox() so they land on the box's left end, where a click toggles it.
        QTest::mouseClick(target, how == "left" ? Qt::LeftButton : Qt::RightButton, {},
                          onBox(target));
    }
    QString state;
    // The state is read in L, A, M, D order, the same order the "after" strings use.
    for (const auto& [letter, check] : boxes) {
        if (check->isChecked())
            state += letter;
    }
    QCOMPARE(state, after);
}

void TestWindow::previews_data() {
    QTest::addColumn<bool>("year");
    QTest::addColumn<bool>("month");
    QTest::addColumn<bool>("day");
    QTest::addColumn<QString>("preview");
    QTest::newRow("YMD") << true << true << true << "2021/12/09";
    QTest::newRow("YM") << true << true << false << "2021/12/";
    QTest::newRow("YD") << true << false << true << "2021/09";
    QTest::newRow("Y") << true << false << false << "2021/";
    QTest::newRow("MD") << false << true << true << "12/09";
    QTest::newRow("M") << false << true << false << "12/";
    QTest::newRow("D") << false << false << true << "09";
    QTest::newRow("none") << false << false << false << "";
}

void TestWindow::previews() {
    QFETCH(bool, year);
    QFETCH(bool, month);
    QFETCH(bool, day);
    QFETCH(QString, preview);
    // Every change of a date box, by code or by the user, writes the preview.
    form->chk_D->setChecked(!day);
    form->chk_M->setChecked(month);
    form->chk_D->setChecked(day);
    form->chk_A->setChecked(!year);
    form->chk_A->setChecked(year);
    // The expected preview goes through TestFiles::native, the same as the panel text is compared
    // elsewhere.
    QCOMPARE(panel0(), TestFiles::native(preview));
    form->chk_ABC->setChecked(true);
    // Ticking the letter box replaces the date preview with the letter pattern.
    QCOMPARE(panel0(), TestFiles::native("A/..."));
    form->chk_ABC->setChecked(false);
    // Unticking the letter does not bring the date preview back.
    QCOMPARE(panel0(), TestFiles::native("A/..."));
}

void TestWindow::rootFolderFeedsTheLists() {
    for (const char* name : {"a.txt", "B.TXT", "README", "c.txt", ".h.txt"})
        QVERIFY(TestFiles::write(path(name)));
    QVERIFY(TestFiles::hide(path(".h.txt")));
    QVERIFY(QDir().mkpath(path("sub")));
    QSignalSpy flattenChanges(form->JvDirectoryListBox2, &DirectoryListBox::Change);
    form->JvDirectoryEdit1->setDirectory(rootPath());
    QCOMPARE(form->JvFileListBox1->Directory(), rootPath());
    // B.TXT between a.txt and c.txt shows the list ignores case when sorting.
    QCOMPARE(form->JvFileListBox1->Items(), (QStringList{"a.txt", "B.TXT", "c.txt"}));
    QCOMPARE(form->JvDirectoryListBox1->Directory(), rootPath());
    QCOMPARE(form->JvDirectoryListBox2->Directory(), rootPath());
    // One setDirectory spreads to the file list and both folder lists, and the flatten list
    // signals Change exactly once.
    QCOMPARE(flattenChanges.size(), 1);
    // The trailing spaces are part of the status text and are compared exactly.
    QCOMPARE(panel0(), QStringLiteral("3 fichiers à ranger     "));
    QVERIFY(form->lbl_derange->text().endsWith(": " + QDir(rootPath()).dirName()));

    // The same folder again: nothing is re-read.
    QVERIFY(TestFiles::write(path("d.txt")));
    form->JvDirectoryEdit1->setDirectory(rootPath());
    // d.txt exists on disk but is not listed: setting the folder already shown reads nothing
    // again.
    QCOMPARE(form->JvFileListBox1->Count(), 3);
    QCOMPARE(flattenChanges.size(), 1);
}

void TestWindow::statusCountByOuterTab() {
    QVERIFY(QDir().mkpath(path("one")));
    QVERIFY(QDir().mkpath(path("two")));
    QVERIFY(TestFiles::write(path("x.txt")));
    form->JvDirectoryEdit1->setDirectory(rootPath());
    // The click goes through the tab bar so the tab-change handler runs as it would for a user.
    QTest::mouseClick(form->PageControl_Range->tabBar(), Qt::LeftButton, {},
                      form->PageControl_Range->tabBar()->tabRect(1).center());
    QCOMPARE(form->PageControl_Range->TabIndex(), 1);
    // On the second outer tab the status counts sub-folders, here "one" and "two", and not the
    // file.
    QCOMPARE(panel0(), QStringLiteral("2 sous-dossiers à ranger"));
    QTest::mouseClick(form->PageControl_Range->tabBar(), Qt::LeftButton, {},
                      form->PageControl_Range->tabBar()->tabRect(0).center());
    QCOMPARE(panel0(), QStringLiteral("1 fichiers à ranger     "));
}

void TestWindow::dropOnWindow() {
    QVERIFY(QDir().mkpath(path("photos")));
    QVERIFY(QDir().mkpath(path("other")));
    QVERIFY(TestFiles::write(path("file.txt")));
    auto drop = [this](const QStringList& names) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& name : names)
            urls.append(QUrl::fromLocalFile(path(name)));
        // data lives on the stack; both events only point to it and are sent synchronously, so it
        // outlives them.
        data.setUrls(urls);
        // A drag-enter comes before the drop, in the order a real drag sends them.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.get(), &event);
    };
    drop({"photos", "other"});
    // Two folders dropped: the directory edit takes the first one and no dialog is shown.
    QCOMPARE(form->JvDirectoryEdit1->Directory(), path("photos"));
    QVERIFY(dialogs->shown.isEmpty());
    drop({"file.txt", "other"});
    // A drop list holding a file leaves the folder unchanged and only shows a warning.
    QCOMPARE(form->JvDirectoryEdit1->Directory(), path("photos"));
    QCOMPARE(dialogs->texts(), QStringList{"Vous devez déposer uniquemement un dossier"});
    QCOMPARE(dialogs->shown.first().type, mtWarning);
}

void TestWindow::doubleClickAncestorRow() {
    QVERIFY(QDir().mkpath(path("inner")));
    form->JvDirectoryEdit1->setDirectory(path("inner"));
    form->PageControl_Fichiers->setTabIndex(1);
    const QString caption = form->Button1->Caption();
    DirectoryListBox* list = form->JvDirectoryListBox1;
    // The row above the current one is the parent of "inner", that is the root folder.
    const QModelIndex parentRow = list->model()->index(list->ItemIndex() - 1, 0);
    // scrollTo makes sure the row is in the viewport, otherwise visualRect would not point at it.
    list->scrollTo(parentRow);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(parentRow).center());
    QCOMPARE(form->JvDirectoryEdit1->Directory(), rootPath());
    QCOMPARE(form->JvFileListBox1->Directory(), rootPath());
    // Choosing a folder this way sends both tab controls back to their first page.
    QCOMPARE(form->PageControl_Range->TabIndex(), 0);
    QCOMPARE(form->PageControl_Fichiers->TabIndex(), 0);
    QCOMPARE(form->Button1->Caption(), caption); // no tab-change handler ran
}

void TestWindow::flattenTabDoubleClickAndWarning() {
    QVERIFY(QDir().mkpath(path("deep/er")));
    form->JvDirectoryEdit1->setDirectory(rootPath());
    form->PageControl_Range->setTabIndex(1);
    DirectoryListBox* list = form->JvDirectoryListBox2;
    // The row below the current one is the first sub-folder, "deep".
    const QModelIndex child = list->model()->index(list->ItemIndex() + 1, 0);
    list->scrollTo(child);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(child).center());
    QCOMPARE(form->JvDirectoryEdit1->Directory(), path("deep"));
    // A double-click on the flatten tab also switches back to the first outer tab.
    QCOMPARE(form->PageControl_Range->TabIndex(), 0);
    QCOMPARE(
        form->lbl_derange->text(),
        QStringLiteral("ATTENTION\r\nLe programme va extraire tous les fichiers disponibles dans "
                       "tous les sous dossiers et les replacer dans le dossier racine: deep"));
    // The filesystem root has an empty QDir::dirName(), so the warning ends right after the colon.
    form->JvDirectoryListBox2->setDirectory(TestFiles::native(QDir::rootPath()));
    QVERIFY(form->lbl_derange->text().endsWith("dossier racine: "));
}

void TestWindow::innerTabChangesCaption() {
    QTabBar* bar = form->PageControl_Fichiers->tabBar();
    // Marks panel 0 so the test can prove the inner tabs leave the status bar alone.
    form->JvStatusBar1->setPanelText(0, "unchanged");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(form->Button1->Caption(), QStringLiteral("Ranger Tous !\r\nles Dossiers"));
    // Caption() keeps the \r\n while the button itself shows a plain \n.
    QCOMPARE(form->Button1->text(), QStringLiteral("Ranger Tous !\nles Dossiers"));
    QCOMPARE(panel0(), QStringLiteral("unchanged"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QCOMPARE(form->Button1->Caption(), QStringLiteral("Ranger Tous !\r\nles Fichiers"));
}

void TestWindow::enterClicksDefaultButton() {
    // StopRequested is global, shared by every test, so it is cleared before and after use.
    StopRequested = false;
    form->JvFileListBox1->setFocus();
    // Return on the file list and keypad Enter on a check box both run the first tab's default
    // command.
    QTest::keyClick(form->JvFileListBox1, Qt::Key_Return);
    form->chk_M->setFocus();
    QTest::keyClick(form->chk_M, Qt::Key_Enter);
    QCOMPARE(form->commands, (QStringList{"Ordalix", "Ordalix"}));
    // Enter on the box clicks the default button and does not toggle the box.
    QVERIFY(!form->chk_M->isChecked());
    QVERIFY(!StopRequested);

    form->PageControl_Range->setTabIndex(1);
    form->JvDirectoryListBox2->setFocus();
    QTest::keyClick(form->JvDirectoryListBox2, Qt::Key_Return);
    // Here the default button raises the stop flag and records no command.
    QVERIFY(StopRequested); // Button3 comes first on the flatten tab
    QCOMPARE(form->commands.size(), 2);
    // A focused button takes Enter itself.
    form->Button2->setFocus();
    // The default button is bypassed when another button has focus.
    QTest::keyClick(form->Button2, Qt::Key_Return);
    QCOMPARE(form->commands.last(), QStringLiteral("DeOrdalix"));
    StopRequested = false;
}

void TestWindow::refreshAndExplore() {
    QVERIFY(TestFiles::write(path("a.txt")));
    form->JvDirectoryEdit1->setDirectory(rootPath());
    // b.txt is written after the list was read, so only F5 can bring the count to 2.
    QVERIFY(TestFiles::write(path("b.txt")));
    form->JvFileListBox1->setFocus();
    QTest::keyClick(form->JvFileListBox1, Qt::Key_F5);
    QCOMPARE(form->JvFileListBox1->Count(), 2);

    QDesktopServices::setUrlHandler("file", this, "explored");
    form->mnu_EXPLORE->trigger();
    QTest::mouseDClick(form->JvDirectoryEdit1, Qt::LeftButton);
    // The handler is removed before the check, so a failing compare cannot leave it pointing at
    // this object.
    QDesktopServices::unsetUrlHandler("file");
    // The menu entry and a double-click on the directory edit both open the root folder.
    QCOMPARE(m_explored, (QStringList{rootPath(), rootPath()}));
}

void TestWindow::autoModeStates() {
    form->chk_AUTO->trigger(); // off -> armed
    QVERIFY(form->chk_AUTO->isChecked());
    QVERIFY(form->JvLED1->Active());
    QVERIFY(form->Timer1->isActive());
    form->Ordalix->Execute(); // armed -> spent
    // After a run, auto mode stays ticked and lit but its timer is stopped.
    QVERIFY(form->chk_AUTO->isChecked() && form->JvLED1->Active());
    QVERIFY(!form->Timer1->isActive());
    // From the spent state the lamp turns auto mode off rather than arming it again.
    QTest::mouseClick(form->JvLED1, Qt::LeftButton); // spent -> off, from the lamp
    QVERIFY(!form->JvLED1->Active());
    QVERIFY(!form->chk_AUTO->isChecked());
    QVERIFY(!form->Timer1->isActive());
    QTest::mouseClick(form->JvLED1, Qt::LeftButton); // off -> armed
    QVERIFY(form->chk_AUTO->isChecked() && form->Timer1->isActive());
    form->chk_AUTO->trigger(); // armed -> off
    QVERIFY(!form->JvLED1->Active() && !form->Timer1->isActive());
}

void TestWindow::timerTick_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("runs");
    // The folder created below brings four files to five entries, yet nothing runs: only files
    // count towards the five.
    QTest::newRow("four files") << 4 << 0;
    QTest::newRow("five files") << 5 << 1;
}

void TestWindow::timerTick() {
    QFETCH(int, files);
    QFETCH(int, runs);
    // Files without a dot and hidden ones count too.
    // Left alone for long: only files their writers are done with count.
    for (int i = 0; i < files; ++i) {
        // Even indexes give hidden ".fN.txt" names, odd ones names without a dot, e.g. four files:
        // .f0.txt, f1, .f2.txt, f3.
        const QString name = path(i % 2 ? QString("f%1").arg(i) : QString(".f%1.txt").arg(i));
        QVERIFY(TestFiles::write(name));
        // An old modification time marks each file as one its writer is done with.
        QVERIFY(TestFiles::setModified(name, QDateTime(QDate(2021, 3, 5), QTime(10, 0))));
    }
    QVERIFY(QDir().mkpath(path("folder")));
    form->JvDirectoryEdit1->setDirectory(rootPath());
    form->chk_AUTO->trigger();
    // With a 10 ms interval, the 100 ms wait gives the timer about ten ticks.
    form->Timer1->setInterval(10);
    QTest::qWait(100);
    QCOMPARE(form->commands.size(), runs); // one run at most: the command switches the timer off
    // With too few files the timer keeps ticking; after a run it is off.
    QCOMPARE(form->Timer1->isActive(), runs == 0);
}

// Builds the application object and runs every private slot as a test, with init and cleanup
// around each.
QTEST_MAIN(TestWindow)
// Every image the window shows can be drawn: a build without SVG support shows none of them,
// the window's icon included, and says nothing.
void TestWindow::imagesAreDrawn() {
    // The window icon resource plus every file in the images folder.
    QStringList images{":/ordalix.svg"};
    for (const QString& name : QDir(":/images").entryList(QDir::Files))
        images.append(":/images/" + name);
    // More than one entry means the images folder was found and is not empty.
    QVERIFY(images.size() > 1);
    for (const QString& image : images) {
        QImageReader reader(image);
        // canRead fails when no image plugin handles the format; errorString says why.
        QVERIFY2(reader.canRead(), qPrintable(image + " : " + reader.errorString()));
        QVERIFY2(!reader.read().isNull(), qPrintable(image + " : " + reader.errorString()));
        // Each image must also give a 32 pixel pixmap through QIcon, the way the window draws it.
        QVERIFY2(!QIcon(image).pixmap(32).isNull(), qPrintable(image));
    }
    QVERIFY(!form->windowIcon().pixmap(32).isNull());
    // Every action that has an icon must draw it at the 16 pixel menu size; the action text names
    // the failure.
    for (const QAction* action : form->findChildren<QAction*>()) {
        if (!action->icon().isNull())
            QVERIFY2(!action->icon().pixmap(16).isNull(), qPrintable(action->text()));
    }
}

#include "tst_window.moc"
