/*
 * Checks the INI profile store through its raw functions and through the typed Ini wrappers, then
 * the two tidy-up passes that sort sections and space them out. Each test function, and each data
 * row of one, runs in a fresh temporary folder that init makes and cleanup drops; cleanup also
 * clears the executable path that the DefaultIniFile tests override. Values reach the store as
 * UTF-16 strings built by u16 and come back through load. Files are read and written as raw bytes,
 * which lets the tests check encodings, line ends and that no temporary file is left. Tests that
 * need root, chattr, a loop device or a small tmpfs skip themselves where these are missing.
 */
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

#include "TestFiles.h"
#include "TreeState.h"
#include "outil32_WIN.h"
#include "outil32_ini.h"
#include "platform_convert.h"
#include "profile_store.h"

namespace {

// Copies the UTF-16 code units with the string's length, so characters beyond the basic plane keep
// their surrogate pairs and an embedded QChar(0) is passed on instead of ending the string.
std::u16string u16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

// Starts with the byte-order mark of the chosen order, then writes each code unit as two bytes:
// with little true, é (U+00E9) becomes E9 00, otherwise 00 E9. Line ends are written as given, so
// rows can build CR, LF or CR LF files.
QByteArray utf16(const QString& text, bool little) {
    QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF);
        const char hi = char(c.unicode() >> 8);
        bytes.append(little ? lo : hi).append(little ? hi : lo);
    }
    return bytes;
}

// Bytes of a literal, NULs included.
template <size_t N> QByteArray raw(const char (&text)[N]) {
    // N - 1 drops only the literal's closing NUL; building from the pointer alone would stop at
    // the first NUL inside.
    return QByteArray(text, N - 1);
}

// Returns the store's own success flag, so tests can check refusals without exceptions, unlike the
// Ini write wrappers, which raise EIniError.
bool store(const QString& section, const QString& key, const QString& value, const QString& file) {
    return ordalix::profile::writeProfileString(u16(section), u16(key), u16(value),
                                                ordalix::toPlatformPath(file));
}

// def comes back when the file, the section or the key is missing; the result is rebuilt from its
// code units and length, so NUL characters survive.
QString load(const QString& section, const QString& key, const QString& def, const QString& file) {
    const std::u16string text = ordalix::profile::readProfileString(
        u16(section), u16(key), u16(def), ordalix::toPlatformPath(file));
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs a command, true when it succeeded (used for chattr and mount, which need root).
bool tool(const QString& program, const QStringList& arguments) {
    return TestFiles::run(program, arguments) == 0;
}

// Makes a file immutable for the life of the guard; false when the file system refuses.
struct Immutable {
    // on records whether chattr +i succeeded, since tests skip when it did not and the destructor
    // must not undo a flag that was never set.
    QString path;
    bool on = false;
    explicit Immutable(const QString& file) : path(file), on(tool("chattr", {"+i", file})) {}
    // The flag has to be cleared before the temporary folder is removed, since an immutable file
    // cannot be deleted.
    ~Immutable() {
        if (on)
            tool("chattr", {"-i", path});
    }
};

} // namespace

// m_dir is a pointer so that init can build a new temporary folder for each test function and each
// data row; path() may only be used between init and cleanup.
class TestIni : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    // Dropping the folder deletes every file the test made; resetting the executable path keeps
    // one test's override out of the next.
    void cleanup() {
        m_dir.reset();
        ExeNames::setExecutablePathForTesting(QString());
    }

    // --- The profile store -------------------------------------------------------------------

    // A file read in pieces of a mebibyte: lines cut by a piece's end, a section found past
    // what was read before, one looked for again, one that is not there.
    void largeFileReadsAcrossPieces_data() {
        QTest::addColumn<QString>("firstLookedFor");
        // What the first read finds decides how far the file is read before the others.
        QTest::newRow("the last section first") << "last";
        QTest::newRow("a missing section first") << "missing";
        QTest::newRow("the first section first") << "first";
    }

    // Piece is one mebibyte. padTo appends ';', fill times 'x' and CR LF, fill + 3 bytes in all,
    // so the file then ends exactly at size. Traced: after padTo(2 * Piece - 4) the four bytes
    // "[sec" end exactly at two mebibytes, and after padTo(3 * Piece - 3) the three bytes "val"
    // end at three.
    void largeFileReadsAcrossPieces() {
        QFETCH(QString, firstLookedFor);
        constexpr int Piece = 1 << 20;
        QByteArray bytes = "[first]\r\nk=1\r\n";
        // A comment line that ends the file's bytes at `size`, for what follows to start there.
        const auto padTo = [&](qsizetype size) {
            const qsizetype fill = size - bytes.size() - 3;
            QVERIFY(fill >= 0);
            bytes += ';' + QByteArray(fill, 'x') + "\r\n";
        };
        padTo(Piece + 1); // its CR ends the first piece, its LF opens the second
        bytes.chop(2);
        bytes += "\r\n";
        QCOMPARE(bytes.size(), Piece + 1);
        QCOMPARE(bytes[Piece - 1], '\r');
        padTo(2 * Piece - 4);
        bytes += "[second]\r\nkey=two\r\n"; // the header is cut after "[sec"
        bytes += "[third]\r\n";
        padTo(3 * Piece - 3);
        bytes += "value=three\r\n"; // the key is cut after "val"
        bytes += "[last]\r\nz=end"; // no line end
        QVERIFY(TestFiles::write(path("big.ini"), bytes));
        const QString file = path("big.ini");
        // The result is thrown away: this first lookup only decides how much of the file has been
        // read when the checks below run.
        IniReadString(firstLookedFor, "z", "-", file);
        QCOMPARE(IniReadString("last", "z", "-", file), QString("end"));
        QCOMPARE(IniReadString("first", "k", "-", file), QString("1"));
        QCOMPARE(IniReadString("second", "key", "-", file), QString("two"));
        QCOMPARE(IniReadString("third", "value", "-", file), QString("three"));
        // The same lookup made twice must give the same value, whatever the first one left cached.
        QCOMPARE(IniReadString("third", "value", "-", file), QString("three"));
        QCOMPARE(IniReadString("missing", "k", "-", file), QString("-"));
        // The k of [first] must not be found under [second].
        QCOMPARE(IniReadString("second", "k", "-", file), QString("-"));
        // Written to in between, the file is read anew.
        IniWriteString("second", "key", "deux", file);
        QCOMPARE(IniReadString("second", "key", "-", file), QString("deux"));
        // After the write, a section lying beyond the rewritten part must still be found.
        QCOMPARE(IniReadString("last", "z", "-", file), QString("end"));
    }

    // Each row gives whether t.ini exists beforehand, its bytes, the names and value written, and
    // the exact bytes expected afterwards.
    void storeWrite_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // A new file is made with CR LF line ends and no byte-order mark.
        QTest::newRow("new file") << false << QByteArray() << "S"
                                  << "k"
                                  << "v" << QByteArray("[S]\r\nk=v\r\n");
        QTest::newRow("empty file") << true << QByteArray() << "S"
                                    << "k"
                                    << "v" << QByteArray("[S]\r\nk=v\r\n");
        QTest::newRow("new key at the end of the last section")
            << true << QByteArray("[A]\r\nx=1\r\n") << "A"
            << "y"
            << "2" << QByteArray("[A]\r\nx=1\r\ny=2\r\n");
        // The key goes after the section's last key line, so the blank line still separates the
        // section from [B].
        QTest::newRow("new key before the empty lines that end a section")
            << true << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\nz=3\r\n") << "A"
            << "y"
            << "2" << QByteArray("[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
        QTest::newRow("new key before the empty lines that end the file")
            << true << QByteArray("[A]\r\nx=1\r\n\r\n") << "A"
            << "y"
            << "2" << QByteArray("[A]\r\nx=1\r\ny=2\r\n\r\n");
        // A line before any section stays where it is, and the new section goes after all the
        // others.
        QTest::newRow("new section after the others")
            << true << QByteArray("top\r\n[A]\r\nx=1\r\n") << "B"
            << "k"
            << "v" << QByteArray("top\r\n[A]\r\nx=1\r\n[B]\r\nk=v\r\n");
        // The missing line end of the last line is added first, so the old line and the new key do
        // not run together.
        QTest::newRow("last line without a line end") << true << QByteArray("[A]\r\nx=1") << "A"
                                                      << "y"
                                                      << "2" << QByteArray("[A]\r\nx=1\r\ny=2\r\n");
        // Only the value is swapped: the blanks around x and after the value, the comment that
        // looks like the key, the odd line and the tab-only line keep their bytes.
        QTest::newRow("replaced in place, other lines kept byte for byte")
            << true << QByteArray("; note\r\n[A]\r\nodd line\r\n  x = 1 \r\n;x=9\r\n\t\r\n") << "A"
            << "x"
            << "2" << QByteArray("; note\r\n[A]\r\nodd line\r\n  x = 2 \r\n;x=9\r\n\t\r\n");
        QTest::newRow("names match without regard to case")
            << true << QByteArray("[Options]\r\nDossier=a\r\n") << "OPTIONS"
            << "dossier"
            << "b" << QByteArray("[Options]\r\nDossier=b\r\n");
        QTest::newRow("accented names match without regard to case")
            << true << QByteArray("[\xC3\x89t\xC3\xA9]\r\n\xC3\x89l\xC3\xA8ve=a\r\n") << "été"
            << "ÉLÈVE"
            << "b" << QByteArray("[\xC3\x89t\xC3\xA9]\r\n\xC3\x89l\xC3\xA8ve=b\r\n");
        // Among duplicates, the first section and its first key are the ones replaced; [a] matches
        // [A] without regard to case but is left alone.
        QTest::newRow("first of duplicate sections and keys")
            << true << QByteArray("[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n") << "A"
            << "K"
            << "9" << QByteArray("[A]\r\nk=9\r\nk=2\r\n[a]\r\nk=3\r\n");
        // A key not yet present goes into the first section of that name, even when another of the
        // same name follows.
        QTest::newRow("key in a later duplicate section goes to the first")
            << true << QByteArray("[A]\r\nk=1\r\n[B]\r\n[A]\r\n") << "A"
            << "n"
            << "2" << QByteArray("[A]\r\nk=1\r\nn=2\r\n[B]\r\n[A]\r\n");
        QTest::newRow("empty key name") << true << QByteArray("[A]\r\n") << "A"
                                        << ""
                                        << "v" << QByteArray("[A]\r\n=v\r\n");
        // Blanks and tabs around the names are trimmed before matching and are not written.
        QTest::newRow("names are trimmed") << true << QByteArray("[A]\r\nk=1\r\n") << " A\t"
                                           << " k "
                                           << "2" << QByteArray("[A]\r\nk=2\r\n");
        QTest::newRow("LF file keeps LF") << true << QByteArray("[A]\nx=1\n") << "A"
                                          << "y"
                                          << "2" << QByteArray("[A]\nx=1\ny=2\n");
        // Not UTF-8, no mark: written on Windows, in its code page, and written back in it.
        QTest::newRow("Windows-1252 stays Windows-1252")
            << true << QByteArray("[A]\r\nbad=\xC3\x28\xFF\r\n") << "A"
            << "k"
            << "é€" << QByteArray("[A]\r\nbad=\xC3\x28\xFF\r\nk=\xE9\x80\r\n");
        // Section and key are matched after decoding the file's code page, so été and DÉJÀ find
        // the accented names, and Noël is written back as code-page bytes.
        QTest::newRow("Windows-1252 value replaced in place")
            << true << QByteArray("[\xC9t\xE9]\r\nd\xE9j\xE0=1\r\n[B]\r\n") << "été"
            << "DÉJÀ"
            << "Noël" << QByteArray("[\xC9t\xE9]\r\nd\xE9j\xE0=No\xEBl\r\n[B]\r\n");
        // A character the code page lacks: the whole file becomes UTF-8, marked as such.
        QTest::newRow("Windows-1252 that cannot hold the value becomes UTF-8")
            << true << QByteArray("[A]\r\nk=caf\xE9\r\n") << "A"
            << "k2"
            << "日本"
            << QByteArray("\xEF\xBB\xBF[A]\r\nk=caf\xC3\xA9\r\nk2=\xE6\x97\xA5\xE6\x9C\xAC\r\n");
        // Besides the new section, every line already in the file is converted to UTF-8, and the
        // mark is put first.
        QTest::newRow("Windows-1252 that cannot hold a section name becomes UTF-8")
            << true << QByteArray("[A]\r\nk=\x80\r\n") << "Ω"
            << "k"
            << "v" << QByteArray("\xEF\xBB\xBF[A]\r\nk=\xE2\x82\xAC\r\n[\xCE\xA9]\r\nk=v\r\n");
        // Replacing the one byte that was not UTF-8 would turn "Ã€" into "À" on the next read.
        QTest::newRow("Windows-1252 whose last stray byte goes becomes UTF-8")
            << true << QByteArray("[A]\r\nk=\xC3\x80\r\nx=\xE4\r\n") << "A"
            << "x"
            << "1" << QByteArray("\xEF\xBB\xBF[A]\r\nk=\xC3\x83\xE2\x82\xAC\r\nx=1\r\n");
        // A file of ASCII only is valid UTF-8 already, so the new value goes in as UTF-8 without a
        // mark.
        QTest::newRow("pure ASCII stays as it is")
            << true << QByteArray("[A]\r\nk=1\r\n") << "A"
            << "k2"
            << "é" << QByteArray("[A]\r\nk=1\r\nk2=\xC3\xA9\r\n");
        QTest::newRow("UTF-8 mark kept") << true << QByteArray("\xEF\xBB\xBF[A]\r\n") << "A"
                                         << "k"
                                         << "é" << QByteArray("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\n");
        // UTF-16 files keep their byte order and their mark, and the new value is written in the
        // same encoding.
        QTest::newRow("UTF-16 LE kept") << true << utf16("[A]\r\nx=1\r\n", true) << "A"
                                        << "x"
                                        << "é€" << utf16("[A]\r\nx=é€\r\n", true);
        QTest::newRow("UTF-16 BE kept") << true << utf16("[A]\r\n", false) << "B"
                                        << "k"
                                        << "v" << utf16("[A]\r\n[B]\r\nk=v\r\n", false);
        // Nothing a name or value holds may add a line or be taken for a header or a comment.
        QTest::newRow("line breaks become control pictures")
            << true << QByteArray() << "S\nx"
            << "k\r\n[evil]" << QString("v\nw") + QChar(0) + "z"
            << QString("[S␊x]\r\nk␍␊[evil]=v␊w␀0z\r\n").toUtf8();
        // The NUL picture works as an escape: a picture already in the value is written after one,
        // a NUL picture is doubled, a bare CR becomes the CR picture, and in the row above a real
        // NUL becomes the NUL picture followed by 0. A read can therefore tell real characters
        // from pictures.
        QTest::newRow("pictures in a value are escaped")
            << true << QByteArray() << "S"
            << "k"
            << "a␊b␀c\rd" << QString("[S]\r\nk=a␀␊b␀␀c␍d\r\n").toUtf8();
        // A key that starts with a bracket is put in double quotes, so its line cannot be read as
        // a header.
        QTest::newRow("key that looks like a header is quoted")
            << true << QByteArray("[A]\r\n") << "A"
            << "[x].jpg"
            << ".jpg" << QByteArray("[A]\r\n\"[x].jpg\"=.jpg\r\n");
        // The quotes inside the key are doubled within the added pair, and the = inside is then
        // not taken for the separator.
        QTest::newRow("key with = ; or quotes is quoted")
            << true << QByteArray("[A]\r\n") << "A"
            << "a=\"b\""
            << "1" << QByteArray("[A]\r\n\"a=\"\"b\"\"\"=1\r\n");
        QTest::newRow("comment-like key is quoted") << true << QByteArray("[A]\r\n") << "A"
                                                    << ";c"
                                                    << "1" << QByteArray("[A]\r\n\";c\"=1\r\n");
        // Without the quotes, the blanks around the value would be trimmed away on reading.
        QTest::newRow("value with surrounding blanks is quoted")
            << true << QByteArray("[A]\r\n") << "A"
            << "k"
            << " /a b/ " << QByteArray("[A]\r\nk=\" /a b/ \"\r\n");
        // A value already inside quotes of its own is wrapped again, so reading removes only the
        // added pair.
        QTest::newRow("quoted value is quoted again")
            << true << QByteArray("[A]\r\n") << "A"
            << "k"
            << "'x'" << QByteArray("[A]\r\nk=\"'x'\"\r\n");
        // A header's name is everything between its first and last brackets, so "a] [b" finds the
        // header [a] [b].
        QTest::newRow("section name holding brackets")
            << true << QByteArray("[a] [b]\r\nk=1\r\n") << "a] [b"
            << "k"
            << "2" << QByteArray("[a] [b]\r\nk=2\r\n");
    }

    // Rows with exists false write nothing first, so the store must create t.ini itself.
    void storeWrite() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString file = path("t.ini");
        if (exists)
            QVERIFY(TestFiles::write(file, before));
        QVERIFY(store(section, key, value, file));
        QCOMPARE(TestFiles::read(file), after);
        QCOMPARE(TestFiles::entries(m_dir->path()), QStringList{"t.ini"}); // no temporary left
    }

    // One content serves most rows; each row names the section and key looked for and the string
    // expected, with "default" as the fallback.
    void storeRead_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // In [A], the indented comment, the odd line, the later k=second and the k of the
        // duplicate [a] are all decoys for the first row.
        const QByteArray ini = "top=0\r\n[A]\r\n ; k=c\r\nodd\r\n  K  =  v 1  \r\n"
                               "q=\"  x \"\r\ns='y'\r\nm=\"z'\r\n=e\r\nk=second\r\n"
                               "\"[x]=1\"=w\r\n[a]\r\nk=dup\r\n";
        // Traced: a finds [A] without regard to case; " ; k=c" is a comment, K matches k once
        // trimmed, and the first match gives "v 1" with its outer blanks cut and its inner one
        // kept, not "second" nor "dup".
        QTest::newRow("trimmed, case-insensitive") << ini << "a"
                                                   << "k"
                                                   << "v 1";
        QTest::newRow("missing section") << ini << "B"
                                         << "k"
                                         << "default";
        QTest::newRow("missing key") << ini << "A"
                                     << "nope"
                                     << "default";
        QTest::newRow("line without = is no key") << ini << "A"
                                                  << "odd"
                                                  << "default";
        // top sits before every header, and an empty section name does not reach it.
        QTest::newRow("keys before any section are in none") << ini << ""
                                                             << "top"
                                                             << "default";
        // The outer double quotes go and the blanks inside them stay; single quotes are removed
        // the same way.
        QTest::newRow("double quotes removed") << ini << "A"
                                               << "q"
                                               << "  x ";
        QTest::newRow("single quotes removed") << ini << "A"
                                               << "s"
                                               << "y";
        // Quotes that do not match each other are part of the value.
        QTest::newRow("unmatched quotes kept") << ini << "A"
                                               << "m"
                                               << "\"z'";
        QTest::newRow("empty key") << ini << "A"
                                   << ""
                                   << "e";
        // A quoted key may hold = and brackets; only the first = outside the quotes starts the
        // value.
        QTest::newRow("quoted key") << ini << "A"
                                    << "[x]=1"
                                    << "w";
        // An empty content means storeRead writes no file at all.
        QTest::newRow("missing file") << QByteArray() << "A"
                                      << "k"
                                      << "default";
        // Bytes that are not valid UTF-8 and carry no mark are read in Windows-1252.
        QTest::newRow("not UTF-8: Windows-1252") << QByteArray("[A]\r\nk=a\xFF\x80\x9C") << "A"
                                                 << "k"
                                                 << "aÿ€œ";
        QTest::newRow("Windows-1252 folder under an accented key")
            << QByteArray("[OPTIONS]\r\nDOSSIER=/home/l\xE9"
                          "a/\xC9t\xE9 2024\r\n")
            << "options"
            << "dossier"
            << "/home/léa/Été 2024";
        // With a UTF-8 mark the file is taken as UTF-8 even where it is not valid, and the bad
        // byte becomes U+FFFD.
        QTest::newRow("UTF-8 mark with invalid bytes read as U+FFFD")
            << QByteArray("\xEF\xBB\xBF[A]\r\nk=a\xFF") << "A"
            << "k"
            << "a\uFFFD";
        // Pictures without the NUL-picture escape read back as the characters they stand for.
        QTest::newRow("older files' pictures read as line breaks")
            << QString("[A]\r\nk=a␍␊b␀c\r\n").toUtf8() << "A"
            << "k" << QString("a\r\nb") + QChar(0) + "c";
        // The section name is matched without regard to case after decoding UTF-16.
        QTest::newRow("UTF-16 LE") << utf16("[É]\r\nk=€\r\n", true) << "é"
                                   << "K"
                                   << "€";
        QTest::newRow("UTF-16 BE") << utf16("[A]\rk=€\r", false) << "A"
                                   << "k"
                                   << "€";
        QTest::newRow("lone CR ends lines") << QByteArray("[A]\rk=1\r[B]\rk=2") << "B"
                                            << "k"
                                            << "2";
        // A value is cut at 2047 characters.
        QTest::newRow("2047 characters at most") << "[A]\r\nk=" + QByteArray(3000, 'x') << "A"
                                                 << "k" << QString(2047, u'x');
        // The four-byte character takes two UTF-16 units; after 2046 others the pair would end at
        // 2048, past the limit, so it is dropped whole rather than leaving half of it.
        QTest::newRow("no half character at the cut")
            << "[A]\r\nk=" + QByteArray(2046, 'x') + "\xF0\x9F\x98\x80"
            << "A"
            << "k" << QString(2046, u'x');
    }

    // An empty content leaves t.ini unwritten, which is how the missing-file row is made.
    void storeRead() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString file = path("t.ini");
        if (!content.isEmpty())
            QVERIFY(TestFiles::write(file, content));
        QCOMPARE(load(section, key, "default", file), expected);
    }

    // What a write stores, a read gives back, and the file keeps its other section whole.
    void storeRoundTrip_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("readBack");

        QTest::newRow("plain") << "S"
                               << "k"
                               << "v"
                               << "v";
        // The surrounding spaces come back because the store writes such a value in quotes.
        QTest::newRow("folder with surrounding spaces") << "S"
                                                        << "k"
                                                        << " /x/d "
                                                        << " /x/d ";
        QTest::newRow("value in quotes") << "S"
                                         << "k"
                                         << "\"q\""
                                         << "\"q\"";
        QTest::newRow("lone quote") << "S"
                                    << "k"
                                    << "\""
                                    << "\"";
        QTest::newRow("header-like key and value") << "S"
                                                   << "[Z]"
                                                   << "[Z]"
                                                   << "[Z]";
        QTest::newRow("key with = and quotes") << "S"
                                               << "a\"=\"b"
                                               << "1"
                                               << "1";
        // Line breaks in all three names come back as they were, and the [Z] inside them neither
        // starts a section nor hides the real [Z].
        QTest::newRow("line breaks everywhere") << "S\r\n[Z]"
                                                << "k\n[Z]\nz"
                                                << "a\r\nz=2"
                                                << "a\r\nz=2";
        // Pictures and NULs come back exactly, through the NUL-picture escape.
        QTest::newRow("pictures and NUL")
            << "S"
            << "k" << QString("␊␍␀\n␀0") + QChar(0) + "0" << QString("␊␍␀\n␀0") + QChar(0) + "0";
        QTest::newRow("empty section and key") << ""
                                               << ""
                                               << ""
                                               << "";
        // A section ending with ] is still found, since its header's name runs to the last
        // bracket.
        QTest::newRow("section ending with ]") << "x]"
                                               << "k"
                                               << "v"
                                               << "v";
    }

    // The file starts with [Z] and two line ends, and the write adds a header line and a key line,
    // four line ends in all. The second write, with "!", must replace the key line, so the count
    // stays four and [Z] still reads 1.
    void storeRoundTrip() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, readBack);
        const QString file = path("t.ini");
        QVERIFY(TestFiles::write(file, "[Z]\r\nz=1\r\n"));
        QVERIFY(store(section, key, value, file));
        QCOMPARE(load(section, key, "default", file), readBack);
        QVERIFY(store(section, key, value + "!", file)); // found again: replaced, not added
        QCOMPARE(load(section, key, "default", file), readBack + "!");
        QCOMPARE(load("Z", "z", "default", file), "1");
        QCOMPARE(TestFiles::read(file).count('\n'), 4);
    }

    // Consecutive writes take the quick path; a change made by someone else in between is seen.
    void storeWritesFollowOutsideChanges() {
        const QString journal = path("journal.log");
        const QString trace = path("trace.log");
        // Writes to the two files alternate, so consecutive writes to one file are separated by a
        // write to the other.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(store("day", QString("f%1").arg(i), "x", journal));
            QVERIFY(store(QString("f%1").arg(i), "date", "d", trace));
        }
        QCOMPARE(TestFiles::read(journal), QByteArray("[day]\r\nf0=x\r\nf1=x\r\nf2=x\r\n"));
        QCOMPARE(TestFiles::read(trace),
                 QByteArray("[f0]\r\ndate=d\r\n[f1]\r\ndate=d\r\n[f2]\r\ndate=d\r\n"));

        // The appended [other] header stands for another program's change: f3 must still go under
        // [day], before [other], not at the end of the file.
        QVERIFY(TestFiles::write(journal, TestFiles::read(journal) + "[other]\r\n"));
        QVERIFY(store("day", "f3", "x", journal));
        // f1 is replaced in place even though the file changed since the store last read it.
        QVERIFY(store("day", "f1", "y", journal));
        QVERIFY(store("other", "o", "1", journal));
        QCOMPARE(TestFiles::read(journal),
                 QByteArray("[day]\r\nf0=x\r\nf1=y\r\nf2=x\r\nf3=x\r\n[other]\r\no=1\r\n"));

        // After the file is removed, the next write starts a new file instead of building on what
        // the store knew of the old one.
        QFile::remove(journal);
        QVERIFY(store("day", "f9", "x", journal));
        QCOMPARE(TestFiles::read(journal), QByteArray("[day]\r\nf9=x\r\n"));
    }

    // Writes made together leave the file byte for byte as the same writes made one at a time,
    // whether they append, replace, insert into an earlier section or change the encoding, and
    // whatever another program wrote between two batches.
    void batchWritesMatchSingleWrites_data() {
        // Each entry is "section|key|value"; the entries of first are written, then the outside
        // bytes appended, then the entries of second written.
        QTest::addColumn<QByteArray>("seed");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QByteArray>("outside");
        QTest::addColumn<QStringList>("second");
        const QStringList journal{"day|a.jpg|.jpg", "day|b.jpg|.jpg", "day|c|"};
        const QStringList trace{"a|d|/x/2021", "b|d|/x/2021", "c|d|/x/2020"};
        QTest::newRow("new file, new keys") << QByteArray() << journal << QByteArray() << trace;
        // Writing s/k twice, then S/K, must end with the same bytes as single writes, so a batch
        // has to match its own earlier entries without regard to case.
        QTest::newRow("same key twice, then outside lines")
            << QByteArray() << QStringList{"s|k|1", "s|k|2", "s|j|3", "t|k|4", "S|K|5"}
            << QByteArray("[t]\r\nlate=1\r\n") << QStringList{"t|m|6", "s|n|7", "u|k|8"};
        // The seed uses LF and has no final line end; new keys go into earlier sections, and old
        // keys are replaced.
        QTest::newRow("earlier sections, no final line end")
            << QByteArray("[a]\nold=1\n[day]\nz=9") << QStringList{"a|d|1", "day|y|2", "day|x|3"}
            << QByteArray() << QStringList{"new|k|4", "a|old|5", "new|j|6"};
        // Names and values that need quotes or control pictures go through the batch the same way
        // as through single writes.
        QTest::newRow("names and values to quote and map")
            << QByteArray() << QStringList{"s|[k|v", "s|;k| v ", "s|k=1|\"q\"", "a\nb|k|l\nm"}
            << QByteArray() << QStringList{"s|k|v"};
        // The character outside the code page comes in the middle of the batch, after a line
        // already written in the code page.
        QTest::newRow("code page file given a character outside it")
            << QByteArray("[s]\r\nk=caf\xE9\r\n")
            << QStringList{"s|a|1", "s|b|\u20AC\u4E2D", "s|c|2"} << QByteArray()
            << QStringList{"t|d|3"};
        QTest::newRow("UTF-16 file")
            << utf16("[s]\r\nk=1\r\n", true) << QStringList{"s|a|1", "t|b|2"} << QByteArray()
            << QStringList{"t|c|3", "s|d|4"};
    }

    // Both files get the same entries: single one at a time, batch in one call per part. After
    // each part their bytes must be equal, and at the end every key must read back the same from
    // both.
    void batchWritesMatchSingleWrites() {
        QFETCH(QByteArray, seed);
        QFETCH(QStringList, first);
        QFETCH(QByteArray, outside);
        QFETCH(QStringList, second);
        const QString single = path("single.ini");
        const QString batch = path("batch.ini");
        auto entries = [](const QStringList& texts) {
            std::vector<ordalix::profile::ProfileEntry> list;
            for (const QString& text : texts) {
                const QStringList parts = text.split(u'|');
                list.push_back({u16(parts[0]), u16(parts[1]), u16(parts[2])});
            }
            return list;
        };
        // A null seed means that neither file exists before the first part.
        if (!seed.isNull()) {
            QVERIFY(TestFiles::write(single, seed));
            QVERIFY(TestFiles::write(batch, seed));
        }
        for (const QStringList* part : {&first, &second}) {
            for (const auto& entry : entries(*part))
                QVERIFY(ordalix::profile::writeProfileString(entry.section, entry.key, entry.value,
                                                             ordalix::toPlatformPath(single)));
            QVERIFY(ordalix::profile::writeProfileStrings(entries(*part),
                                                          ordalix::toPlatformPath(batch)));
            QCOMPARE(TestFiles::read(batch), TestFiles::read(single));
            // The same outside bytes go to both files between the parts, so the second batch meets
            // a change made by another program.
            if (part == &first && !outside.isEmpty()) {
                QVERIFY(TestFiles::write(single, TestFiles::read(single) + outside));
                QVERIFY(TestFiles::write(batch, TestFiles::read(batch) + outside));
            }
        }
        for (const auto& entry : entries(first + second)) {
            const QString section = QString::fromStdU16String(entry.section);
            const QString key = QString::fromStdU16String(entry.key);
            QCOMPARE(load(section, key, "?", batch), load(section, key, "?", single));
        }
    }

    // A process killed while it appends keeps whole lines only: no appended line crosses the
    // border of a page of the file, where the system may stop the copy. The gaps are blank
    // lines, and every value reads back.
    void appendedLinesStayWithinPages_data() {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<int>("valueSize");
        QTest::newRow("LF") << QByteArray("\n") << 20;
        QTest::newRow("CR LF") << QByteArray("\r\n") << 20;
        QTest::newRow("lines longer than a page") << QByteArray("\n") << 5000;
    }

    // The seed's lines take it to at least 4090 bytes, so the first appended lines start a few
    // bytes before the page border at 4096. Each appended line of at most 4096 bytes must have its
    // first and last bytes in the same page: a 12-byte line starting at 4090 would end at 4101, in
    // the next page, and fail.
    void appendedLinesStayWithinPages() {
        QFETCH(QByteArray, lineEnd);
        QFETCH(int, valueSize);
        const QString file = path("pages.ini");
        QByteArray seed = "[s]" + lineEnd;
        // Each line is named after the seed's size when it is added, which keeps every key
        // different.
        while (seed.size() < 4090)
            seed += "f" + QByteArray::number(seed.size()) + "=x" + lineEnd;
        QVERIFY(TestFiles::write(file, seed));
        std::vector<ordalix::profile::ProfileEntry> entries;
        for (int i = 0; i < 300; ++i)
            entries.push_back({u"s", u16(QStringLiteral("key%1").arg(i)),
                               u16(QString(valueSize, QChar(u'a' + i % 26)))});
        QVERIFY(ordalix::profile::writeProfileStrings(entries, ordalix::toPlatformPath(file)));
        const QByteArray bytes = TestFiles::read(file);
        QVERIFY(bytes.startsWith(seed));
        qsizetype start = seed.size();
        while (start < bytes.size()) {
            qsizetype end = bytes.indexOf('\n', start);
            end = end < 0 ? bytes.size() : end + 1;
            // A line longer than a page cannot fit in one, so only shorter lines are checked.
            if (end - start <= 4096)
                QVERIFY2(start / 4096 == (end - 1) / 4096,
                         qPrintable(QStringLiteral("line at %1 crosses a page").arg(start)));
            start = end;
        }
        // Long values are read as far as a read's buffer goes.
        for (int i = 0; i < 300; i += 37)
            QCOMPARE(load("s", QStringLiteral("key%1").arg(i), "?", file).left(1000),
                     QString(std::min(valueSize, 1000), QChar(u'a' + i % 26)));
        // The first key line was added when the seed held "[s]" and a line end, so its name is f4
        // with LF and f5 with CR LF; it must still read x.
        QCOMPARE(load("s", QStringLiteral("f%1").arg(3 + lineEnd.size()), "?", file),
                 QStringLiteral("x"));
    }

    // Two processes writing one file take turns: every key of both is there, and the file
    // still parses, whether each adds sections, rewrites an early one or appends to one shared.
    void twoWritersLoseNothing_data() {
        // Each row names the shape passed to the writer program and the file's bytes beforehand.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QByteArray>("seed");
        QTest::newRow("a new section per write") << "sections" << QByteArray();
        QTest::newRow("keys added to an early section")
            << "early" << QByteArray("[early]\r\nseed=1\r\n[late]\r\nseed=1\r\n");
        QTest::newRow("keys added to one shared section")
            << "shared" << QByteArray("[shared]\r\nseed=1\r\n");
    }

    // Two copies of the INI_WRITER program write to one file at once, 2000 times each. Writer id's
    // write i must leave the key k + p<id>-<i> with the value v + p<id>-<i>, under a section of
    // that same name or under the row's shared section.
    void twoWritersLoseNothing() {
        QFETCH(QString, shape);
        QFETCH(QByteArray, seed);
        constexpr int Writes = 2000;
        const QString file = path("shared.ini");
        if (!seed.isEmpty())
            QVERIFY(TestFiles::write(file, seed));
        QProcess writers[2];
        for (int id = 0; id < 2; ++id)
            writers[id].start(INI_WRITER,
                              {file, shape, QString::number(id), QString::number(Writes)});
        for (QProcess& writer : writers) {
            // Each writer gets up to ten minutes, since 4000 writes to one contended file can be
            // slow.
            QVERIFY(writer.waitForFinished(600000));
            QCOMPARE(writer.exitCode(), 0);
        }
        QCOMPARE(TreeState::badIniLines(file), QStringList{});
        // One read of the whole file: section and key of every line, with the value.
        QHash<QString, QString> found;
        QString section;
        // A line starting with a bracket is taken as a header with its brackets cut off, and the
        // hash keeps one value per section and key.
        for (const QByteArray& raw : TestFiles::read(file).split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith('['))
                section = line.mid(1, line.size() - 2);
            else if (line.contains('='))
                found.insert(section + "/" + line.section('=', 0, 0), line.section('=', 1));
        }
        int lost = 0;
        for (int id = 0; id < 2; ++id) {
            for (int i = 0; i < Writes; ++i) {
                const QString name = QString("p%1-%2").arg(id).arg(i);
                const QString where = shape == "sections" ? name : shape;
                if (found.value(where + "/k" + name) != "v" + name)
                    ++lost;
            }
        }
        QCOMPARE(lost, 0);
        // Traced for "keys added to an early section": the seed holds two = signs, so 2 * 2000 + 2
        // = 4002 keys are expected.
        QCOMPARE(found.size(), 2 * Writes + (seed.isEmpty() ? 0 : seed.count('=')));
    }

    // Where file times are whole seconds, another program's rewrite of the same size within the
    // same second leaves the file's stamps as they were: the next write must still see it.
    void outsideRewriteWithinTheSameSecond() {
        QTemporaryDir volume(QDir::tempPath() + "/coarse-XXXXXX");
        const QString image = volume.filePath("ext4.img");
        const QString mount = volume.filePath("mnt");
        QVERIFY(QDir().mkdir(mount));
        QFile blank(image);
        QVERIFY(blank.open(QIODevice::WriteOnly) && blank.resize(8 * 1024 * 1024));
        blank.close();
        // mkfs gets -I 128 for 128-byte inodes, which on ext4 hold no sub-second times, so the
        // file's times are whole seconds; the 8 MiB image is mounted through a loop device.
        if (TestFiles::run("mkfs.ext4", {"-q", "-F", "-I", "128", image}) != 0 ||
            TestFiles::run("mount", {"-o", "loop", image, mount}) != 0)
            QSKIP("cannot mount an ext4 image here (needs root and a loop device)");
        // The guard is made only after the mount succeeded, so it never unmounts a folder that was
        // not mounted here.
        const auto unmount = qScopeGuard([&] { TestFiles::run("umount", {mount}); });
        const QString file = mount + "/t.ini";
        int wrong = 0;
        // Twenty rounds make it likely that a rewrite falls within the same second as the write
        // before it.
        for (int round = 0; round < 20; ++round) {
            QFile::remove(file);
            QVERIFY(store("A", "k", "1", file));
            QVERIFY(store("B", "x", "1", file)); // the store now knows [B] is the last section
            // Another program renames [B] to [C] in place: same size, same second.
            QFile other(file);
            QVERIFY(other.open(QIODevice::ReadWrite));
            QByteArray bytes = other.readAll();
            // "[B]" and "[C]" have the same length, so the file's size does not change either.
            bytes.replace("[B]", "[C]");
            QVERIFY(other.seek(0) && other.write(bytes) == bytes.size());
            other.close();
            // The store must notice the change: y has to go to a new [B], not under [C] where [B]
            // used to be.
            QVERIFY(store("B", "y", "2", file));
            if (load("B", "y", "missing", file) != "2" || load("C", "y", "none", file) != "none")
                ++wrong;
        }
        QCOMPARE(wrong, 0);
    }

    // A write into a folder that does not exist fails without creating it; a folder named like the
    // file cannot be written to, and reading it gives the default.
    void storeRefusals() {
        QVERIFY(!store("A", "k", "v", path("missing/t.ini")));
        QVERIFY(!QFileInfo::exists(path("missing")));
        QVERIFY(QDir().mkdir(path("folder.ini")));
        QVERIFY(!store("A", "k", "v", path("folder.ini")));
        QCOMPARE(load("A", "k", "default", path("folder.ini")), "default");
    }

    // The first write leaves the store holding the file's index, so the three refused writes, an
    // append, a replace and a new section, are tried on that cached path.
    void storeImmutableFileUntouched() {
        const QString file = path("t.ini");
        const QByteArray content = "[A]\r\nk=1\r\n";
        QVERIFY(TestFiles::write(file, content));
        QVERIFY(store("A", "k", "2", file)); // leaves the file's index cached
        Immutable guard(file);
        if (!guard.on)
            QSKIP("chattr +i is not available here");
        // The bytes after the first write, with k=2, are the ones that must stay.
        const QByteArray now = TestFiles::read(file);
        QVERIFY(!store("A", "n", "append", file));
        QVERIFY(!store("A", "k", "replace", file));
        QVERIFY(!store("B", "k", "section", file));
        QCOMPARE(TestFiles::read(file), now);
        QCOMPARE(TestFiles::entries(m_dir->path()), QStringList{"t.ini"});
    }

    // A full disk in the middle of a write leaves the old file whole, by either path.
    void storeFullDiskLeavesOldFile() {
        const QString mount = path("disk");
        QVERIFY(QDir().mkdir(mount));
        // A 64 KiB tmpfs fills up quickly.
        if (!tool("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mount}))
            QSKIP("cannot mount a small tmpfs here");
        const auto unmount = qScopeGuard([&] { tool("umount", {mount}); });
        const QString file = mount + "/t.ini";
        const QByteArray content = "[A]\r\nk=1\r\n";
        QVERIFY(TestFiles::write(file, content));
        QFile filler(mount + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // The loop stops at the first block that is not written or flushed whole, which leaves the
        // disk full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();

        // Each of the three writes needs space: a rewrite of the whole file, an append too long
        // for the current page, and a new section with a long key. Each must fail, keeping the old
        // bytes and value and leaving no file beside filler and t.ini.
        QVERIFY(!store("A", "k", "replaced", file));                // rewrite
        QVERIFY(!store("A", "n", QString(9000, u'v'), file));       // append past the page
        QVERIFY(!store("B", QString(9000, u'k'), "section", file)); // new section
        QCOMPARE(TestFiles::read(file), content);
        QCOMPARE(TestFiles::entries(mount), (QStringList{"filler", "t.ini"}));
        QCOMPARE(load("A", "k", "default", file), "1");
    }

    // --- Typed access ------------------------------------------------------------------------

    void defaultIniFile_data() {
        // The row gives the executable's path as if from the root, and expected is the settings
        // file beside it.
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension replaced") << "/opt/o/ordalix.bin"
                                            << "/opt/o/ordalix.INI";
        QTest::newRow("no extension") << "/opt/o/ordalix"
                                      << "/opt/o/ordalix.INI";
        QTest::newRow("dot in a folder only") << "/opt/o.d/ordalix"
                                              << "/opt/o.d/ordalix.INI";
        QTest::newRow("last dot") << "/opt/o/ordalix.app.exe"
                                  << "/opt/o/ordalix.app.INI";
        // A leading dot starts a hidden name, not an extension.
        QTest::newRow("dot name") << "/opt/o/.tool"
                                  << "/opt/o/.tool.INI";
    }

    // mid(1) drops the leading slash, so both paths are placed inside the test's temporary folder,
    // where the folders made below exist and can be written.
    void defaultIniFile() {
        QFETCH(QString, executable);
        QFETCH(QString, expected);
        // The program's folder exists and may be written: the settings stay beside it.
        QVERIFY(QDir().mkpath(path("opt/o")) && QDir().mkpath(path("opt/o.d")));
        // The program's own path comes in the system's form, as the system gives it.
        ExeNames::setExecutablePathForTesting(QDir::toNativeSeparators(path(executable.mid(1))));
        QCOMPARE(DefaultIniFile(), QDir::toNativeSeparators(path(expected.mid(1))));
    }

    void defaultIniFileOfAnInstalledProgram() {
        // A folder the program may not write (here one that does not exist, as for a program
        // whose folder is read-only): the same name in the user's configuration folder.
#ifdef _WIN32
        ExeNames::setExecutablePathForTesting("C:\\nonexistent\\bin\\ordalix.exe");
        // Windows programs keep their settings in the roaming profile.
        const QString config =
            QDir::toNativeSeparators(qEnvironmentVariable("APPDATA") + QStringLiteral("/Ordalix"));
        QCOMPARE(DefaultIniFile(), config + "\\ordalix.INI");
#else
        ExeNames::setExecutablePathForTesting("/nonexistent/bin/ordalix");
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QCOMPARE(DefaultIniFile(), config + "/ordalix.INI");
#endif
        // Afterwards the configuration folder must exist, so that the settings file can be written
        // there.
        QVERIFY(QFileInfo(config).isDir());
        ExeNames::setExecutablePathForTesting({});
    }

    // An empty path stands for the file beside the executable, here ordalix.INI in the test
    // folder, for writes, reads and both passes; with a single section, neither pass finds
    // anything to change.
    void emptyPathMeansDefaultFile() {
        ExeNames::setExecutablePathForTesting(path("ordalix"));
        IniWriteString("OPTIONS", "DOSSIER", "/home/x", QString());
        QCOMPARE(TestFiles::read(path("ordalix.INI")),
                 QByteArray("[OPTIONS]\r\nDOSSIER=/home/x\r\n"));
        QCOMPARE(IniReadString("options", "dossier", "", QString()), "/home/x");
        SortIniSections(QString());
        TidyIniFile(QString(), false);
        QCOMPARE(TestFiles::read(path("ordalix.INI")),
                 QByteArray("[OPTIONS]\r\nDOSSIER=/home/x\r\n"));
    }

    // The message names the file given, in French, and every write wrapper raises the same
    // exception type on failure.
    void writeFailureRaises() {
        const QString file = path("missing/t.ini");
        try {
            IniWriteString("A", "k", "v", file);
            QFAIL("no error raised");
        } catch (const EIniError& error) {
            QCOMPARE(error.message(), "Impossible d'écrire dans " + file);
        }
        QVERIFY_THROWS_EXCEPTION(EIniError, IniWriteBool("A", "k", true, file));
        QVERIFY_THROWS_EXCEPTION(EIniError, IniWriteInteger("A", "k", 1, file));
        QVERIFY_THROWS_EXCEPTION(EIniError, IniWriteStrings({{"A", "k", "v"}}, file));
    }

    // The extremes of a 32-bit integer are written in decimal with their sign, and booleans as 1
    // and 0, in the order of writing.
    void typedWrites() {
        const QString file = path("t.ini");
        IniWriteInteger("S", "min", std::numeric_limits<qint32>::min(), file);
        IniWriteInteger("S", "max", std::numeric_limits<qint32>::max(), file);
        IniWriteBool("S", "yes", true, file);
        IniWriteBool("S", "no", false, file);
        QCOMPARE(TestFiles::read(file),
                 QByteArray("[S]\r\nmin=-2147483648\r\nmax=2147483647\r\nyes=1\r\nno=0\r\n"));
        QCOMPARE(IniReadBool("S", "yes", false, file), true);
        QCOMPARE(IniReadBool("S", "no", true, file), false);
    }

    // A value is true when it parses as a non-zero 32-bit integer: decimal with a sign, hex after
    // $, 0x or x, and leading spaces are accepted. Trailing blanks, a tab, words, a fullwidth
    // digit or a number outside 32 bits give back the caller's default: $FFFFFFFF fits and reads
    // true, $100000000 does not.
    void readBool_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 the caller's default
        const QList<QPair<const char*, int>> rows = {
            {"1", 1},
            {"-1", 1},
            {"$10", 1},
            {"0x1f", 1},
            {"0X1F", 1},
            {"x1F", 1},
            {"X0", 0},
            {"+7", 1},
            {"  1", 1},
            {"-$1", 1},
            {"0", 0},
            {"-0", 0},
            {"$0", 0},
            {"2147483647", 1},
            {"-2147483648", 1},
            {"$FFFFFFFF", 1},
            {"True", -1},
            {"yes", -1},
            {"1a", -1},
            {"", -1},
            {"1 ", -1},
            {"2147483648", -1},
            {"-2147483649", -1},
            {"$100000000", -1},
            {"$", -1},
            {"0x", -1},
            {"+", -1},
            {"--1", -1},
            {"\t1", -1},
            {"1.0", -1},
            {"$1g", -1},
            {"１", -1},
        };
        // Each row is named after its text in double quotes, so the empty text still gets a name
        // of its own.
        for (const auto& [text, expected] : rows)
            QTest::newRow((QByteArray("\"") + text + "\"").constData())
                << QString::fromUtf8(text) << expected;
    }

    // The text is first read back as a string, so a failure there points at the store rather than
    // at the parsing; reading with both defaults then shows whether the default was used.
    void readBool() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const QString file = path("t.ini");
        IniWriteString("S", "b", text, file);
        QCOMPARE(IniReadString("S", "b", "?", file), text);
        QCOMPARE(IniReadBool("S", "b", true, file), expected == -1 ? true : expected == 1);
        QCOMPARE(IniReadBool("S", "b", false, file), expected == -1 ? false : expected == 1);
    }

    // A missing file and a missing key in an existing section both give the default as it is.
    void readBoolMissing() {
        const QString file = path("t.ini");
        QCOMPARE(IniReadBool("S", "b", true, file), true);
        IniWriteString("S", "other", "1", file);
        QCOMPARE(IniReadBool("S", "b", true, file), true);
        QCOMPARE(IniReadBool("S", "b", false, file), false);
    }

    // --- Tidy-up passes ----------------------------------------------------------------------

    void sortIniSections_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        // Sections move with all their lines, blank lines included, and are ordered without regard
        // to case: [A] before [b] before [c].
        QTest::newRow("b A c")
            << QByteArray("[b]\r\nk=2\r\nj=1\r\n\r\n[A]\r\nk=1\r\n[c]\r\nk=3\r\n")
            << QByteArray("[A]\r\nk=1\r\n[b]\r\nk=2\r\nj=1\r\n\r\n[c]\r\nk=3\r\n");
        // Lines before the first header stay first, and an empty line is put in front of them.
        QTest::newRow("lines before the first section")
            << QByteArray("; top\r\nx=0\r\n[b]\r\n[a]\r\n")
            << QByteArray("\r\n; top\r\nx=0\r\n[a]\r\n[b]\r\n");
        // A file with no header only gains that empty line and a final line end.
        QTest::newRow("no section") << QByteArray("a\r\nb") << QByteArray("\r\na\r\nb\r\n");
        QTest::newRow("empty file untouched") << QByteArray() << QByteArray();
        QTest::newRow("prefix first")
            << QByteArray("[AB]\r\n[A]\r\n") << QByteArray("[A]\r\n[AB]\r\n");
        // In the locale in force, symbols come before digits, which come before letters, and é
        // falls between b and z.
        QTest::newRow("symbols, digits, letters")
            << QByteArray("[b]\r\n[1]\r\n[_]\r\n[\xC3\xA9]\r\n[z]\r\n")
            << QByteArray("[_]\r\n[1]\r\n[b]\r\n[\xC3\xA9]\r\n[z]\r\n");
        // Headers that are equal without regard to case keep the order of their lines.
        QTest::newRow("equal headers ordered by their lines")
            << QByteArray("[a]\r\nk=2\r\n[A]\r\nk=1\r\n")
            << QByteArray("[A]\r\nk=1\r\n[a]\r\nk=2\r\n");
        // An indented header line is not a header, so it stays inside [b] and nothing moves.
        QTest::newRow("indented header belongs to the section above")
            << QByteArray("[b]\r\n [a]\r\n") << QByteArray("[b]\r\n [a]\r\n");
        QTest::newRow("line ends become CR LF")
            << QByteArray("[b]\nk\r[a]\r\n") << QByteArray("[a]\r\n[b]\r\nk\r\n");
        // An open quote does not join the next line to it; both lines move with [b] as they are.
        QTest::newRow("double quotes kept") << QByteArray("[b]\r\nk=\"x\" | \"y\r\n\"\r\n[a]\r\n")
                                            << QByteArray("[a]\r\n[b]\r\nk=\"x\" | \"y\r\n\"\r\n");
        // Bytes that are not text move unchanged with their section.
        QTest::newRow("NUL and invalid UTF-8 kept")
            << raw("[b]\r\nk=a\0b\xFF\r\n[a]\r\n") << raw("[a]\r\n[b]\r\nk=a\0b\xFF\r\n");
        QTest::newRow("UTF-8 mark")
            << QByteArray("\xEF\xBB\xBF[b]\r\n[a]") << QByteArray("\xEF\xBB\xBF[a]\r\n[b]\r\n");
        // UTF-16 files keep their byte order and their mark, and é sorts before f.
        QTest::newRow("UTF-16 LE")
            << utf16("[f]\r\n[é]\r\n", true) << utf16("[é]\r\n[f]\r\n", true);
        QTest::newRow("UTF-16 BE") << utf16("[b]\n[a]", false) << utf16("[a]\r\n[b]\r\n", false);
    }

    // Under a French locale accents count after letters, and symbols come before digits before
    // letters, in a file of any encoding.
    void sortIniSectionsInFrench_data() {
        // Each row is sorted under the French locale that sortIniSectionsInFrench sets.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("UTF-8") << QByteArray("[f]\r\n[\xC3\xA9]\r\n[e]\r\n")
                               << QByteArray("[e]\r\n[\xC3\xA9]\r\n[f]\r\n");
        // Equal letters put lower case first, and É comes after E and before F.
        QTest::newRow("capitals") << QByteArray("[F]\r\n[\xC3\x89]\r\n[e]\r\n[E]\r\n")
                                  << QByteArray("[e]\r\n[E]\r\n[\xC3\x89]\r\n[F]\r\n");
        // The code-page file is sorted by its decoded names and written back as code-page bytes.
        QTest::newRow("Windows-1252") << QByteArray("[f]\r\n[\xE9]\r\n[e]\r\n[\x80]\r\n[2]\r\n")
                                      << QByteArray("[\x80]\r\n[2]\r\n[e]\r\n[\xE9]\r\n[f]\r\n");
        QTest::newRow("with their keys")
            << QByteArray("[f]\r\nk=1\r\n[\xC3\xA9]\r\nk=2\r\n[e]\r\nk=3\r\n")
            << QByteArray("[e]\r\nk=3\r\n[\xC3\xA9]\r\nk=2\r\n[f]\r\nk=1\r\n");
    }

    void sortIniSectionsInFrench() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // The guard puts the C locale back when the test returns, even after a failed check, so
        // later tests sort as before.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
        const QString file = path("t.ini");
        QVERIFY(TestFiles::write(file, before));
        SortIniSections(file);
        QCOMPARE(TestFiles::read(file), after);
    }

    void sortIniSections() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        const QString file = path("t.ini");
        QVERIFY(TestFiles::write(file, before));
        SortIniSections(file);
        QCOMPARE(TestFiles::read(file), after);
    }

    // blankAfter asks for an empty line after each header as well.
    void tidyIniFile_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("blankAfter");
        QTest::addColumn<QByteArray>("after");

        // An empty line is put before every header but the first.
        QTest::newRow("four lines") << QByteArray("[A]\r\nk=1\r\n[B]\r\nk=2\r\n") << false
                                    << QByteArray("[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\n");
        QTest::newRow("four lines, blank after")
            << QByteArray("[A]\r\nk=1\r\n[B]\r\nk=2\r\n") << true
            << QByteArray("[A]\r\n\r\nk=1\r\n\r\n[B]\r\n\r\nk=2\r\n");
        QTest::newRow("one empty line kept")
            << QByteArray("[A]\r\n\r\n[B]\r\n") << false << QByteArray("[A]\r\n\r\n[B]\r\n");
        QTest::newRow("two empty lines kept") << QByteArray("[A]\r\n\r\n\r\n[B]\r\n") << false
                                              << QByteArray("[A]\r\n\r\n\r\n[B]\r\n");
        // Runs of empty lines are cut to three at most: here five become three.
        QTest::newRow("six line breaks become four")
            << QByteArray("a\r\n\r\n\r\n\r\n\r\n\r\nb\r\n") << false
            << QByteArray("a\r\n\r\n\r\n\r\nb\r\n");
        // Two headers with the same name are both kept and spaced like any others.
        QTest::newRow("same header twice") << QByteArray("[A]\r\nx\r\n[A]\r\ny\r\n") << false
                                           << QByteArray("[A]\r\nx\r\n\r\n[A]\r\ny\r\n");
        // Empty lines before the first line with content are dropped, and a final line end is
        // added.
        QTest::newRow("empty lines at the top dropped")
            << QByteArray("\r\n\r\n[A]\r\nk\r\n[B]") << false
            << QByteArray("[A]\r\nk\r\n\r\n[B]\r\n");
        // A header needs a name: [] stays a plain line with no empty line before it, while []]
        // names "]".
        QTest::newRow("[] is no header")
            << QByteArray("a\r\n[]\r\n") << false << QByteArray("a\r\n[]\r\n");
        QTest::newRow("[]] is one")
            << QByteArray("a\r\n[]]\r\n") << false << QByteArray("a\r\n\r\n[]]\r\n");
        // Only a line that starts with [ and ends with ] is a header: the key line with brackets
        // and the indented " [1]" get no empty line, while the last [1] does.
        QTest::newRow("brackets in keys and values never split")
            << QByteArray("[A]\r\nphoto [1].jpg=/r/[1]\r\n [1]\r\n[1]\r\n") << true
            << QByteArray("[A]\r\n\r\nphoto [1].jpg=/r/[1]\r\n [1]\r\n\r\n[1]\r\n\r\n");
        // A key line that starts with a bracket but does not end with one gets no empty line after
        // it.
        QTest::newRow("key line starting with a bracket")
            << QByteArray("[A]\r\n[x].jpg=.jpg\r\n") << true
            << QByteArray("[A]\r\n\r\n[x].jpg=.jpg\r\n");
        QTest::newRow("line ends become CR LF")
            << QByteArray("[A]\nk=1\r[B]\r\n") << false << QByteArray("[A]\r\nk=1\r\n\r\n[B]\r\n");
        QTest::newRow("NUL and invalid UTF-8 kept")
            << raw("[A]\r\nk=\xFF\0z\r\n[\xC3\x85]") << false
            << raw("[A]\r\nk=\xFF\0z\r\n\r\n[\xC3\x85]\r\n");
        // A file of empty lines only becomes empty, and a lone mark stays as it is.
        QTest::newRow("empty lines only") << QByteArray("\r\n\n\r") << false << QByteArray();
        QTest::newRow("empty file") << QByteArray() << false << QByteArray();
        QTest::newRow("UTF-8 mark, empty lines only")
            << QByteArray("\xEF\xBB\xBF\r\n") << false << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("UTF-16 LE") << utf16("[é]\r\nk=€\r\n[B]", true) << false
                                   << utf16("[é]\r\nk=€\r\n\r\n[B]\r\n", true);
        QTest::newRow("UTF-16 BE")
            << utf16("[A]\n[B]", false) << false << utf16("[A]\r\n\r\n[B]\r\n", false);
    }

    // The pass must also leave no temporary file beside t.ini.
    void tidyIniFile() {
        QFETCH(QByteArray, before);
        QFETCH(bool, blankAfter);
        QFETCH(QByteArray, after);
        const QString file = path("t.ini");
        QVERIFY(TestFiles::write(file, before));
        TidyIniFile(file, blankAfter);
        QCOMPARE(TestFiles::read(file), after);
        QCOMPARE(TestFiles::entries(m_dir->path()), QStringList{"t.ini"});
    }

    // The store's output survives both passes, and the passes are stable on their own output.
    void roundTripThroughTidyUp() {
        const QString file = path("trace.log");
        const QByteArray head = "; written by hand\r\nodd line\r\n";
        QVERIFY(TestFiles::write(file, head));
        IniWriteString("photo [2]", "09/12/2021", "/r/[2021]", file);
        IniWriteString("Beta", "[x].jpg", "\"q\"", file);
        IniWriteString("alpha", "k", " v ", file);
        // The hand-written head stays first; the three written sections are tidied, sorted without
        // regard to case (alpha, Beta, photo [2]) and tidied again. Quoting survives, so each
        // value reads back exactly, and a second sort and tidy change no byte.
        TidyIniFile(file, false);
        SortIniSections(file);
        TidyIniFile(file, false);
        const QByteArray expected =
            "; written by hand\r\nodd line\r\n\r\n[alpha]\r\nk=\" v \"\r\n\r\n"
            "[Beta]\r\n\"[x].jpg\"=\"\"q\"\"\r\n\r\n"
            "[photo [2]]\r\n09/12/2021=/r/[2021]\r\n\r\n";
        QCOMPARE(TestFiles::read(file), expected);
        QCOMPARE(IniReadString("PHOTO [2]", "09/12/2021", "", file), "/r/[2021]");
        QCOMPARE(IniReadString("beta", "[X].JPG", "", file), "\"q\"");
        QCOMPARE(IniReadString("alpha", "k", "", file), " v ");
        SortIniSections(file);
        TidyIniFile(file, false);
        QCOMPARE(TestFiles::read(file), expected);
    }

    // Neither pass creates a file that is missing.
    void tidyUpMissingFile() {
        SortIniSections(path("none.ini"));
        TidyIniFile(path("none.ini"), true);
        QVERIFY(TestFiles::entries(m_dir->path()).isEmpty());
    }

    // A folder in place of the file makes both passes raise EIniError naming the path.
    void tidyUpUnreadableFile() {
        const QString folder = path("folder.ini");
        QVERIFY(QDir().mkdir(folder));
        for (const bool sort : {true, false}) {
            try {
                sort ? SortIniSections(folder) : TidyIniFile(folder, false);
                QFAIL("no error raised");
            } catch (const EIniError& error) {
                QVERIFY2(error.message().contains(folder), qPrintable(error.message()));
            }
        }
    }

    // An immutable file makes both passes fail with EIniError naming the file, and leaves its
    // bytes unchanged with no temporary file beside it.
    void tidyUpUnwritableFile() {
        const QString file = path("t.ini");
        const QByteArray content = "[b]\r\n[a]\r\n";
        QVERIFY(TestFiles::write(file, content));
        Immutable guard(file);
        if (!guard.on)
            QSKIP("chattr +i is not available here");
        for (const bool sort : {true, false}) {
            try {
                sort ? SortIniSections(file) : TidyIniFile(file, false);
                QFAIL("no error raised");
            } catch (const EIniError& error) {
                QVERIFY2(error.message().contains(file), qPrintable(error.message()));
            }
        }
        QCOMPARE(TestFiles::read(file), content);
        QCOMPARE(TestFiles::entries(m_dir->path()), QStringList{"t.ini"});
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
