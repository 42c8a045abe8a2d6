// The kind of a file: by its name's extension, by its content when the extension is unknown,
// the settings' [TYPES] over the built-in kinds, and the companions that go with a photo or a
// video.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "FileKind.h"
#include "KindSettings.h"
#include "TestFiles.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace filekind;

namespace {

// The first bytes of real files, enough for their types to be told by content.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(32, 0);
const QByteArray kPdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
const QByteArray kZip = QByteArray::fromHex("504b0304140000000800") + QByteArray(40, 'z');
const QByteArray kScript = "#!/bin/sh\necho bonjour\n";
const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a464946000101") + QByteArray(32, 0);
// A ZIP file whose first member names an office document's type.
const QByteArray kOdt = QByteArray("PK\x03\x04", 4) + QByteArray(22, 0) +
                        QByteArray("\x08\x00\x00\x00", 4) +
                        "mimetypeapplication/vnd.oasis.opendocument.text" + QByteArray(40, 'z');

} // namespace

// Each slot writes its sample files into m_dir under names of its own, so one folder serves the
// whole run. Only reglages.INI is written again, by each row of settingsOverrideAndBadLines, and
// each row rewrites it whole before loading it.
class TestFileKind : public QObject {
    Q_OBJECT
private slots:
    void kindOfNames_data();
    void kindOfNames();
    void contentDecidesOnlyForUnknownExtensions();
    void settingsOverrideAndBadLines_data();
    void settingsOverrideAndBadLines();
    void noSettingsChangesNothing();
    void tableShowsTheKindsInForce();
    void companions_data();
    void companions();

private:
    // Made when the test object is built and removed with it, so files written by one slot are
    // still there during the later slots.
    QTemporaryDir m_dir;
};

// Rows with an empty content have a known extension, so the extension alone must decide. The file
// is still written, empty, because kindOf is given a real path.
void TestFileKind::kindOfNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // what the file holds, for unknown extensions
    QTest::addColumn<QString>("kind");
    QTest::newRow("photo") << "IMG_0001.jpg" << QByteArray() << "Images";
    QTest::newRow("upper case") << "IMG_0002.JPG" << QByteArray() << "Images";
    QTest::newRow("mixed case raw") << "DSC_1.Nef" << QByteArray() << "Images";
    QTest::newRow("video") << "VID_20210305.MP4" << QByteArray() << "Vidéos";
    QTest::newRow("music") << "01 - Intro.flac" << QByteArray() << "Musique";
    QTest::newRow("pdf") << "rapport.pdf" << QByteArray() << "Documents";
    QTest::newRow("spreadsheet") << "budget 2021.xlsx" << QByteArray() << "Documents";
    QTest::newRow("e-book") << "roman.epub" << QByteArray() << "Documents";
    // A two-part extension such as tar.gz or tar.xz is matched whatever its case, and the lone gz
    // row below shows that gz after another extension still counts as an archive.
    QTest::newRow("double extension") << "sources-1.2.tar.gz" << QByteArray() << "Archives";
    QTest::newRow("double extension, upper case")
        << "SAUVEGARDE.TAR.XZ" << QByteArray() << "Archives";
    QTest::newRow("lone gz") << "journal.log.gz" << QByteArray() << "Archives";
    QTest::newRow("disc image") << "debian-12.iso" << QByteArray() << "Archives";
    QTest::newRow("package") << "ordalix_0.1.0_amd64.deb" << QByteArray() << "Programmes";
    QTest::newRow("installer") << "setup.EXE" << QByteArray() << "Programmes";
    QTest::newRow("appimage") << "Outil-x86_64.AppImage" << QByteArray() << "Programmes";
    QTest::newRow("script") << "installer.sh" << QByteArray() << "Programmes";
    // A name that starts with a dot but holds a further dot keeps the part after the last dot as
    // its extension, unlike .profile below.
    QTest::newRow("hidden photo") << ".miniature.png" << QByteArray() << "Images";
    // A leading dot starts no extension: the content tells.
    QTest::newRow("hidden, no extension") << ".profile" << kScript << "Programmes";
    QTest::newRow("unknown, png inside") << "capture.tmp" << kPng << "Images";
    QTest::newRow("unknown, pdf inside") << "facture.dat" << kPdf << "Documents";
    // The extension jpg_large is unknown, so the JPEG content decides even though the name begins
    // with a photo extension.
    QTest::newRow("unknown, jpeg inside") << "photo.jpg_large" << kJpeg << "Images";
    QTest::newRow("unknown, zip inside") << "envoi.part1" << kZip << "Archives";
    // A ZIP container that names an office document type must come out as Documents, not Archives
    // as the plain ZIP of the row above does.
    QTest::newRow("unknown, office file inside") << "lettre.bak" << kOdt << "Documents";
    QTest::newRow("unknown, script inside") << "lancer.xyz1" << kScript << "Programmes";
    QTest::newRow("unknown, python inside")
        << "outil.xyz2" << QByteArray("#!/usr/bin/python3\nprint(1)\n") << "Programmes";
    // Readable text with no known signature counts as Documents, while bytes that match nothing
    // fall to Autres.
    QTest::newRow("unknown, text inside")
        << "notes.abc" << QByteArray("des notes\n") << "Documents";
    QTest::newRow("unknown, nothing known inside")
        << "donnees.qqq" << QByteArray::fromHex("00ff13a700010203fefd") << "Autres";
    // An empty file gives the content test nothing to match, so it ends in Autres.
    QTest::newRow("unknown, empty") << "vide.qqq" << QByteArray("") << "Autres";
    // A trailing dot leaves an empty extension, which counts as unknown; the two bytes of content
    // match nothing, so the result is Autres.
    QTest::newRow("name ending with a dot")
        << "bizarre." << QByteArray::fromHex("00ff") << "Autres";
}

// Each row builds a fresh Decider on the built-in table, so no kind cached by an earlier row can
// answer for this one.
void TestFileKind::kindOfNames() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    const QString path = TestFiles::native(m_dir.filePath(name));
    QVERIFY(TestFiles::write(path, content));
    Decider decider(KindTable::builtIn());
    QCOMPARE(decider.kindOf(path), kind);
}

// Traced: photo-en-vrai.pdf holds PNG bytes, but its known extension gives Documents with
// fromContent false, and capture.bin2 with the same bytes gives Images from its content. Rewriting
// capture.bin2 as a PDF does not change the answer of the same Decider, while a new Decider reads
// the new bytes and says Documents.
void TestFileKind::contentDecidesOnlyForUnknownExtensions() {
    // A known extension wins over the content; a content is read once per run.
    const QString named = TestFiles::native(m_dir.filePath("photo-en-vrai.pdf"));
    QVERIFY(TestFiles::write(named, kPng));
    const QString unknown = TestFiles::native(m_dir.filePath("capture.bin2"));
    QVERIFY(TestFiles::write(unknown, kPng));
    Decider decider(KindTable::builtIn());
    // Starts true, so the check below proves that kindOf set it to false rather than leaving it
    // untouched.
    bool fromContent = true;
    QCOMPARE(decider.kindOf(named, &fromContent), "Documents");
    QVERIFY(!fromContent);
    QCOMPARE(decider.kindOf(unknown, &fromContent), "Images");
    QVERIFY(fromContent);
    QVERIFY(TestFiles::write(unknown, kPdf));
    QCOMPARE(decider.kindOf(unknown), "Images"); // decided once for the run
    QCOMPARE(Decider(KindTable::builtIn()).kindOf(unknown), "Documents");
    // A file that cannot be read, or is gone, is Autres.
    QCOMPARE(Decider(KindTable::builtIn()).kindOf(m_dir.filePath("absent.qqq")), OtherKind);
#ifndef _WIN32
    // The file keeps only the owner's write permission, so an ordinary user cannot open it for
    // reading.
    const QString locked = m_dir.filePath("ferme.qqq");
    QVERIFY(TestFiles::write(locked, kPdf));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    // When the open still succeeds the check could show nothing, so it is left out.
    if (!QFile(locked).open(QIODevice::ReadOnly)) // root reads it all the same
        QCOMPARE(Decider(KindTable::builtIn()).kindOf(locked), OtherKind);
    // A named pipe is not opened: nobody may ever write to it.
    const QString pipe = m_dir.filePath("tube.qqq");
    // Opening a named pipe for reading blocks until a writer appears, so if kindOf tried to read
    // its content this call would never return.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    QCOMPARE(Decider(KindTable::builtIn()).kindOf(pipe), OtherKind);
#endif
}

// Each row gives the [TYPES] lines, the names to classify, the kind expected for each name in the
// same order, and the problems expected, also in order.
void TestFileKind::settingsOverrideAndBadLines_data() {
    QTest::addColumn<QByteArray>("section"); // the lines after [TYPES], which is line 3
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QStringList>("problems"); // "line:words" each problem holds
    // Blanks around the equals sign, a leading "*." or ".", commas as separators and upper case
    // are all accepted; e.jpg, named nowhere, keeps its built-in kind.
    QTest::newRow("a new kind wins over the built-in")
        << QByteArray("Livres=epub;mobi;azw3\nCaptures = *.PNG, .webp\n")
        << QStringList{"a.epub", "b.AZW3", "c.png", "d.webp", "e.jpg"}
        << QStringList{"Livres", "Livres", "Captures", "Captures", "Images"} << QStringList{};
    // An extension of one's own that is longer wins over the built-in tar.gz for names that end
    // with it, while s.tar.gz keeps Archives.
    QTest::newRow("a double extension of one's own")
        << QByteArray("Sauvegardes=tar.gz.gpg\n") << QStringList{"s.tar.gz.gpg", "s.tar.gz"}
        << QStringList{"Sauvegardes", "Archives"} << QStringList{};
    // The empty Livres line is reported and adds nothing, so epub stays in Documents; Musique=mod
    // adds mod to a kind that already exists.
    QTest::newRow("empty value") << QByteArray("Livres=\nMusique=mod\n")
                                 << QStringList{"x.mod", "x.epub"}
                                 << QStringList{"Musique", "Documents"}
                                 << QStringList{"4:aucune extension"};
    // When an extension is named on two lines, both lines lose it: a.epub keeps its built-in kind
    // while mobi, named once, still goes to Livres. The problem is reported at the second line and
    // points to the first.
    QTest::newRow("extension twice on two lines")
        << QByteArray("Livres=epub;mobi\nLecture=epub\n") << QStringList{"a.epub", "a.mobi"}
        << QStringList{"Documents", "Livres"} << QStringList{"5:« epub » est déjà nommée ligne 4"};
    // A repeat is found without regard to case, and the repeated extension is dropped from the
    // line just as it is across two lines.
    QTest::newRow("extension twice on one line")
        << QByteArray("Livres=epub;EPUB;mobi\n") << QStringList{"a.epub", "a.mobi"}
        << QStringList{"Documents", "Livres"} << QStringList{"4:plus haut sur cette ligne"};
    QTest::newRow("parent folder")
        << QByteArray("..=pdf\n") << QStringList{"a.pdf"} << QStringList{"Documents"}
        << QStringList{"4:« .. » ne peut pas être un nom de dossier"};
    QTest::newRow("delimiter") << QByteArray("; a comment\nA/B=pdf\nC\\D=jpg\n")
                               << QStringList{"a.pdf", "a.jpg"}
                               << QStringList{"Documents", "Images"}
                               << QStringList{"5:séparateur", "6:séparateur"};
    // Reserved names are refused whatever their case and even with an extension after them, but a
    // longer name that only begins with one, such as Console, is a valid kind.
    QTest::newRow("reserved names")
        << QByteArray("CON=pdf\nnul=jpg\nCom1.txt=mp3\nLPT9=zip\nConsole=txt\n")
        << QStringList{"a.pdf", "a.jpg", "a.mp3", "a.zip", "a.txt"}
        << QStringList{"Documents", "Images", "Musique", "Archives", "Console"}
        << QStringList{"4:réservé", "5:réservé", "6:réservé", "7:réservé"};
    QTest::newRow("empty name") << QByteArray("=pdf\n") << QStringList{"a.pdf"}
                                << QStringList{"Documents"} << QStringList{"4:nom vide"};
    QTest::newRow("bad lines leave the good ones")
        << QByteArray("Livres=epub\n..=mobi\nBD=cbz;cbr\n")
        << QStringList{"a.epub", "a.mobi", "a.cbz"} << QStringList{"Livres", "Documents", "BD"}
        << QStringList{"5:« .. »"};
}

// The settings file puts [OPTIONS] before [TYPES] and [AUTRE] after it; rows that expect a.pdf to
// stay Documents show that the Livres=pdf in [AUTRE] is not read as a kind.
void TestFileKind::settingsOverrideAndBadLines() {
    QFETCH(QByteArray, section);
    QFETCH(QStringList, names);
    QFETCH(QStringList, kinds);
    QFETCH(QStringList, problems);
    const QString file = TestFiles::native(m_dir.filePath("reglages.INI"));
    const QByteArray content = "[OPTIONS]\nA=1\n[TYPES]\n" + section + "[AUTRE]\nLivres=pdf\n";
    QVERIFY(TestFiles::write(file, content));
    const LoadedKinds loaded = LoadKinds(file);
    // names and kinds are paired by index, so every row must give lists of the same length.
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(loaded.table.kindOfName(names[i]), kinds[i]);
    QCOMPARE(loaded.problems.size(), problems.size());
    for (qsizetype i = 0; i < problems.size(); ++i) {
        // Only the first colon splits the expected text, so the words may hold colons of their
        // own.
        const QString line = problems[i].section(u':', 0, 0);
        const QString words = problems[i].section(u':', 1);
        // Every problem must begin with the file's path, the section and the line number, which is
        // how a user finds the faulty line.
        QVERIFY2(loaded.problems[i].startsWith(file + ", section [TYPES], ligne " + line + " : "),
                 qPrintable(loaded.problems[i]));
        QVERIFY2(loaded.problems[i].contains(words), qPrintable(loaded.problems[i]));
    }
    QCOMPARE(TestFiles::read(file), content); // only read
}

// With no settings file there are no problems, the built-in table holds, and loading does not
// create the file.
void TestFileKind::noSettingsChangesNothing() {
    const QString missing = TestFiles::native(m_dir.filePath("absent.INI"));
    const LoadedKinds loaded = LoadKinds(missing);
    QVERIFY(loaded.problems.isEmpty());
    QCOMPARE(loaded.table.kindOfName("a.epub"), "Documents");
    QVERIFY(!QFile::exists(missing));
    // A section written in another case, with a byte-order mark, reads the same.
    const QString marked = TestFiles::native(m_dir.filePath("marque.INI"));
    // Neither the byte-order mark nor the lower-case [types] header may hide the section, and CR
    // LF line ends are read as well.
    QVERIFY(TestFiles::write(marked, "\xEF\xBB\xBF[types]\r\nLivres=epub\r\n"));
    QCOMPARE(LoadKinds(marked).table.kindOfName("a.epub"), "Livres");
}

// Assigning Livres adds a line after the built-in kinds and before Autres, and takes epub out of
// Documents; with the built-in kinds that gives eight lines, the last one Autres.
void TestFileKind::tableShowsTheKindsInForce() {
    KindTable table = KindTable::builtIn();
    table.assign("Livres", {"epub", "mobi"});
    const QStringList lines = TableText(table);
    QCOMPARE(lines.size(), 8);
    QVERIFY(lines[0].startsWith("Images : "));
    QVERIFY(lines[3].startsWith("Documents : ") && !lines[3].contains("epub"));
    QCOMPARE(lines[6], "Livres : epub, mobi");
    QCOMPARE(lines[7], "Autres : tout le reste");
    // Autres is a kind folder although no extension is assigned to it, while Vacances names no
    // kind.
    QVERIFY(table.isKindFolder("Livres") && table.isKindFolder("Autres"));
    QVERIFY(!table.isKindFolder("Vacances"));
}

// Each expected pair is written "companion>lead" and listed in the order of the names.
void TestFileKind::companions_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("leads"); // "companion>lead"
    // A companion must share the photo's base name, whatever the case of its own extension; a .txt
    // with the same base name is not one.
    QTest::newRow("sidecars of a photo")
        << QStringList{"IMG_1.JPG", "IMG_1.xmp", "IMG_1.AAE", "IMG_1.thm", "IMG_1.txt"}
        << QStringList{"IMG_1.xmp>IMG_1.JPG", "IMG_1.AAE>IMG_1.JPG", "IMG_1.thm>IMG_1.JPG"};
    // A sidecar may also repeat the photo's whole name, extension included, before its own
    // extension.
    QTest::newRow("sidecar named after the whole name")
        << QStringList{"DSC_2.nef", "DSC_2.nef.xmp"} << QStringList{"DSC_2.nef.xmp>DSC_2.nef"};
    QTest::newRow("subtitles go with a video only")
        << QStringList{"film.mkv", "film.srt", "film.vtt", "photo.jpg", "photo.srt"}
        << QStringList{"film.srt>film.mkv", "film.vtt>film.mkv"};
    // seul.xmp finds no photo to lead it, since seul.pdf is none, and rapport.srt has no video of
    // its name.
    QTest::newRow("no lead, no companion")
        << QStringList{"seul.xmp", "seul.pdf", "rapport.srt"} << QStringList{};
}

// Companions sees the whole list at once. The pairs are gathered in the order of names, which is
// the order the expected list follows, and an empty lead means the name is no companion.
void TestFileKind::companions() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, leads);
    const Companions companions(names);
    QStringList found;
    for (const QString& name : names) {
        const QString lead = companions.leadOf(name);
        if (!lead.isEmpty())
            found.append(name + ">" + lead);
    }
    QCOMPARE(found, leads);
}

QTEST_GUILESS_MAIN(TestFileKind)
#include "tst_filekind.moc"
