// The file services of platform.h, one table for both backends where they agree, rows of
// their own where the platforms differ (hidden files, case of names, drive roots).
#include "doctest.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace ordalix::platform;
using namespace test;

namespace {

// Collects the names a search for the mask finds in the folder, as a set so that the order the
// search reports them in never matters; when findFirst finds nothing the loop never runs and the
// set is empty.
std::set<std::string> found(const Path& folder, const char* mask) {
    std::set<std::string> names;
    FindHandle search;
    FindData data;
    for (bool more = search.findFirst(join(folder, u16(mask)), data); more;
         more = search.findNext(data)) {
        const std::string name = u8(data.name);
        // A search may report the folder's own "." and ".." entries; dropping them lets one
        // expected table serve both backends.
        if (name != "." && name != "..")
            names.insert(name);
    }
    return names;
}

// Looks up one name without wildcards and returns the first entry found; the REQUIRE ends the test
// case when nothing matches, so callers only ever read data of an entry that exists.
FindData entry(const Path& folder, const char* name) {
    FindHandle search;
    FindData data;
    REQUIRE(search.findFirst(join(folder, u16(name)), data));
    return data;
}

// An entry's index on its volume: two names of one file share it.
std::uint64_t indexOf(const Path& path) {
    // The REQUIRE ends the test when the status cannot be read, so an index is never compared from
    // an unread status.
    FileStatus status;
    REQUIRE(getFileStatus(path, status));
    return status.index;
}

} // namespace

TEST_CASE("a search matches masks the Windows way") {
    const Path folder = freshFolder("find");
    // Names chosen for the mask rules below: one without a dot, one with brackets, one with
    // several dots, and two that differ in case.
    for (const char* name : {"a.txt", "B.TXT", "noext", "photo [1].jpg", "long.name.tar.gz"})
        writeBytes(join(folder, u16(name)), "x");
    makeFolder(join(folder, u"dir"));

    using Names = std::set<std::string>;
    // Every entry but "." and ".."; set equality ignores the order of the listing.
    const Names all = {"B.TXT", "a.txt", "dir", "long.name.tar.gz", "noext", "photo [1].jpg"};
    struct Row {
        const char* mask;
        Names expected;
    };
    // The same rows hold on both backends: "*.*" also matches "noext" and "dir", and "?.TXT"
    // matches "a.txt" as well as "B.TXT", so masks with wildcards match letters without regard to
    // case even on Linux.
    const Row rows[] = {
        {"*", all},
        {"*.*", all}, // names without a dot too
        {"*.txt", {"B.TXT", "a.txt"}},
        {"?.TXT", {"B.TXT", "a.txt"}},
        {"*.gz", {"long.name.tar.gz"}},
        {"photo [1]*", {"photo [1].jpg"}}, // brackets are plain characters
        {"photo [1].jpg", {"photo [1].jpg"}},
        {"no*", {"noext"}},
        {"d?r", {"dir"}},
        {"*.zip", {}},
    };
    for (const Row& row : rows) {
        // Puts the failing mask into doctest's report, since the loop's checks all sit on one
        // line.
        CAPTURE(row.mask);
        CHECK(found(folder, row.mask) == row.expected);
    }

    SUBCASE("a name without wildcards names one entry, folders marked") {
        CHECK(bool(entry(folder, "dir").attributes & FileAttributeDirectory));
        CHECK_FALSE(bool(entry(folder, "a.txt").attributes & FileAttributeDirectory));
        // File names ignore case on Windows, not on Linux.
        FindHandle search;
        FindData data;
        // True only on Windows: on Linux an exact name spelled in another case finds nothing,
        // unlike the wildcard row "?.TXT" above, which matched "a.txt" there too.
        CHECK(search.findFirst(join(folder, u"A.TXT"), data) == Windows);
        if (Windows)
            CHECK(u8(data.name) == "a.txt");
    }
    SUBCASE("no match, a missing folder and a trailing delimiter say not found") {
        FindHandle search;
        FindData data;
        CHECK_FALSE(search.findFirst(join(folder, u"*.zip"), data));
        CHECK(lastErrorIsNotFound());
        CHECK_FALSE(search.findFirst(join(join(folder, u"missing"), u"*"), data));
        CHECK(lastErrorIsNotFound());
        // A path ending in the delimiter with no mask must fail, but only some error text is
        // required here, not the not-found error the two cases above check.
        CHECK_FALSE(search.findFirst(folder + PathDelimiter, data));
        CHECK_FALSE(lastErrorText().empty());
    }
}

TEST_CASE("hidden entries, times and the last-write time") {
    const Path folder = freshFolder("attributes");
    writeBytes(join(folder, u".dotted"), "x");
    writeBytes(join(folder, u"plain.txt"), "x");
    writeBytes(join(folder, u"marked.txt"), "x");
    // setHidden succeeds only on Windows; on Linux there is no attribute to set and the call
    // reports failure.
    const bool marked = setHidden(join(folder, u"marked.txt"));
    CHECK(marked == Windows);

    // Hidden by a leading dot on Linux, by the attribute on Windows.
    CHECK(bool(entry(folder, ".dotted").attributes & FileAttributeHidden) == !Windows);
    // On Linux "marked.txt" stays visible because setHidden failed; on Windows a leading dot alone
    // hides nothing.
    CHECK(bool(entry(folder, "marked.txt").attributes & FileAttributeHidden) == Windows);
    CHECK_FALSE(bool(entry(folder, "plain.txt").attributes & FileAttributeHidden));
    CHECK(bool(getFileAttributes(join(folder, u".dotted")) & FileAttributeHidden) == !Windows);

    const std::int64_t when = 1615000000; // 2021-03-06
    // The time set here must come back the same through three readers: getLastWriteTime, the
    // search data and getFileStatus.
    setModified(join(folder, u"plain.txt"), when);
    FileTime time;
    REQUIRE(getLastWriteTime(join(folder, u"plain.txt"), time));
    CHECK(time.secondsSinceEpoch == when);
    CHECK(entry(folder, "plain.txt").lastWriteTime.secondsSinceEpoch == when);
    FileStatus status;
    REQUIRE(getFileStatus(join(folder, u"plain.txt"), status));
    CHECK(status.lastWriteTime.secondsSinceEpoch == when);
    // One byte, the "x" written above.
    CHECK(status.size == 1);
    CHECK_FALSE(status.directory);

    CHECK(bool(getFileAttributes(folder) & FileAttributeDirectory));
    // A missing path answers InvalidFileAttributes and leaves not-found as the last error, which
    // the next line checks.
    CHECK(getFileAttributes(join(folder, u"missing")) == InvalidFileAttributes);
    CHECK(lastErrorIsNotFound());
    CHECK_FALSE(getLastWriteTime(join(folder, u"missing"), time));
}

TEST_CASE("the file system's root and the running program") {
    // A drive root keeps its delimiter on Windows: "C:\", where "C:" is the current folder.
    const Path root = Windows ? executablePath().substr(0, 3) : Path(u"/");
    if (Windows)
        CHECK(root.substr(1) == u":\\");
    CHECK(bool(getFileAttributes(root) & FileAttributeDirectory));
    // The root must be searchable and list at least one entry.
    CHECK_FALSE(found(root, "*").empty());

    const Path self = executablePath();
    CHECK(self.find(PathDelimiter) != Path::npos);
    FileStatus status;
    REQUIRE(getFileStatus(self, status));
    CHECK(status.size > 0);
    const Path name = self.substr(self.find_last_of(PathDelimiter) + 1);
    // rfind with position 0 is a prefix test: the program's name must start with "tst_platform".
    CHECK(u8(name).rfind("tst_platform", 0) == 0);
}

TEST_CASE("two names of one file share volume and index") {
    const Path folder = freshFolder("identity");
    writeBytes(join(folder, u"one"), "1");
    writeBytes(join(folder, u"two"), "2");
    // Gives the file "one" a second name, "link", so both names lead to one file.
    hardLink(join(folder, u"one"), join(folder, u"link"));
    FileStatus a, b, c;
    REQUIRE(getFileStatus(join(folder, u"one"), a));
    REQUIRE(getFileStatus(join(folder, u"link"), b));
    REQUIRE(getFileStatus(join(folder, u"two"), c));
    CHECK(a.device == b.device);
    CHECK(a.index == b.index);
    // "two" is another file in the same folder, so its index must differ from the shared one.
    CHECK(a.index != c.index);
}

TEST_CASE("a copy replaces its destination whole, never in place, never onto itself") {
    const Path folder = freshFolder("copy");
    const Path source = join(folder, u"source.txt");
    const Path destination = join(folder, u"destination.txt");
    writeBytes(source, "new content");
    // A distinct time on the source lets the copy be checked for keeping it.
    setModified(source, 1600000000);

    SUBCASE("to a new name: content and time kept") {
        // The third argument is failIfExists; the destination does not exist yet, so the copy goes
        // ahead.
        REQUIRE(copyFile(source, destination, true));
        CHECK(readBytes(destination) == "new content");
        FileTime time;
        REQUIRE(getLastWriteTime(destination, time));
        CHECK(time.secondsSinceEpoch == 1600000000);
    }
    SUBCASE("over an existing file: a new file takes the name") {
        writeBytes(destination, "old");
        // A second name of the old destination still holds the old bytes: nothing was written
        // into the file the name led to.
        hardLink(destination, join(folder, u"old-link"));
        // The index before the copy, compared afterwards: a new index means a new file took the
        // name.
        const std::uint64_t before = indexOf(destination);
        // failIfExists false lets the copy replace the existing destination.
        REQUIRE(copyFile(source, destination, false));
        CHECK(readBytes(destination) == "new content");
        CHECK(readBytes(join(folder, u"old-link")) == "old");
        CHECK(indexOf(destination) != before);
    }
    SUBCASE("refusals leave both files as they were") {
        writeBytes(destination, "old");
        struct Row {
            const char* what;
            Path from;
            Path to;
            bool failIfExists;
        };
        // The folder and the second name of the source are made before the rows, so the rows that
        // point at them name entries that exist.
        makeFolder(join(folder, u"dir"));
        hardLink(source, join(folder, u"source-link"));
        std::vector<Row> rows = {
            {"destination exists", source, destination, true},
            {"same path", source, source, false},
            {"another name of the source", source, join(folder, u"source-link"), false},
            {"source is a folder", join(folder, u"dir"), join(folder, u"copy-of-dir"), false},
            {"destination is a folder", source, join(folder, u"dir"), false},
            {"missing source", join(folder, u"missing"), join(folder, u"x"), false},
            {"missing destination folder", source, join(join(folder, u"no"), u"x"), false},
        };
        if (Windows) // names ignore case there: another spelling is the same file
            rows.push_back(
                {"another case of the source", source, join(folder, u"SOURCE.TXT"), false});
        // After every refusal both files must keep their bytes and some error text must be set, so
        // no row may write into either file.
        for (const Row& row : rows) {
            CAPTURE(row.what);
            CHECK_FALSE(copyFile(row.from, row.to, row.failIfExists));
            CHECK_FALSE(lastErrorText().empty());
            CHECK(readBytes(source) == "new content");
            CHECK(readBytes(destination) == "old");
        }
        CHECK_FALSE(exists(join(folder, u"copy-of-dir")));
        // Exactly these four names remain, so no refused copy left a partial or temporary file
        // behind.
        CHECK(entries(folder) ==
              std::vector<std::string>{"destination.txt", "dir", "source-link", "source.txt"});
    }
}

TEST_CASE("a file held open for writing by another process is seen") {
    const Path folder = freshFolder("writing");
    const Path file = join(folder, u"download.part");
    writeBytes(file, "partial");
    CHECK_FALSE(isOpenForWritingElsewhere(file));
    {
        // The "hold-write" helper holds the file open for writing until release; ready must be
        // true before the check means anything.
        Helper writer("hold-write", file);
        REQUIRE(writer.ready());
        CHECK(isOpenForWritingElsewhere(file));
        CHECK(writer.release());
    }
    // Once the helper has let go the file reads as free again, and a missing path or a folder
    // answer false rather than failing.
    CHECK_FALSE(isOpenForWritingElsewhere(file));
    CHECK_FALSE(isOpenForWritingElsewhere(join(folder, u"missing")));
    CHECK_FALSE(isOpenForWritingElsewhere(folder));
}

// The copy a file run makes: the source looked at once, the copy whole beside its destination
// before it takes the name, never over one taken meanwhile, and nothing left when dropped.
TEST_CASE("a source copied beside its destination takes the name only when published") {
    const Path folder = freshFolder("pending");
    const Path source = join(folder, u"photo.jpg");
    const Path destination = join(folder, u"photo-copie.jpg");
    writeBytes(source, "pixels");
    // Lists the folder afresh on each call, so each subcase sees the folder as it is at that
    // moment.
    const auto names = [&] { return found(folder, "*"); };

    SUBCASE("published: the copy has the name, the source's size and time") {
        // A CopySource looks at the source once: exists, status and beingWritten all answer from
        // that one look.
        CopySource from(source);
        REQUIRE(from.exists());
        CHECK_FALSE(from.status().directory);
        CHECK(from.status().size == 6);
        CHECK_FALSE(from.beingWritten());
        PendingCopy copy;
        REQUIRE(copy.write(from, destination));
        // The copy is complete but sits beside the destination; the name itself appears only at
        // publish.
        CHECK_FALSE(exists(destination));
        REQUIRE(copy.publish());
        CHECK(readBytes(destination) == "pixels");
        FileStatus copied;
        REQUIRE(copy.status(copied));
        CHECK(copied.lastWriteTime.secondsSinceEpoch ==
              from.status().lastWriteTime.secondsSinceEpoch);
        // A copy keeps the source's time but is a file of its own, not a second name of the
        // source.
        CHECK(copied.index != from.status().index);
        // After publishing, the pending file beside the destination is gone: it became the
        // destination.
        CHECK(names() == std::set<std::string>{"photo.jpg", "photo-copie.jpg"});
    }
    SUBCASE("a name taken meanwhile is not replaced") {
        CopySource from(source);
        PendingCopy copy;
        REQUIRE(copy.write(from, destination));
        writeBytes(destination, "theirs");
        // Publish fails with already-exists when the name was taken between write and publish, and
        // the other file's bytes are kept.
        CHECK_FALSE(copy.publish());
        CHECK(lastErrorIsAlreadyExists());
        CHECK(readBytes(destination) == "theirs");
    }
    SUBCASE("dropped unpublished, it leaves nothing in the folder") {
        {
            CopySource from(source);
            PendingCopy copy;
            REQUIRE(copy.write(from, destination));
        }
        // Both objects are destroyed at the end of the inner block without publishing; the folder
        // must be back to the source alone.
        CHECK(names() == std::set<std::string>{"photo.jpg"});
    }
    SUBCASE("a source that is not there, or a folder, is told so") {
        CopySource missing(join(folder, u"absent.jpg"));
        CHECK_FALSE(missing.exists());
        PendingCopy copy;
        CHECK_FALSE(copy.write(missing, destination));
        CopySource itself(folder);
        REQUIRE(itself.exists());
        CHECK(itself.status().directory);
        // A folder as source is refused even though it exists; neither refusal leaves any file
        // beside the destination.
        CHECK_FALSE(copy.write(itself, destination));
        CHECK(names() == std::set<std::string>{"photo.jpg"});
    }
    SUBCASE("a source a writer holds is seen from the same look") {
        Helper writer("hold-write", source);
        REQUIRE(writer.ready());
        // The look is taken while the helper holds the file, so beingWritten reports it.
        CopySource held(source);
        CHECK(held.beingWritten());
        CHECK(writer.release());
    }
}

TEST_CASE("moves: a file rename, a shell move that never merges") {
    const Path folder = freshFolder("move");
    const Path a = join(folder, u"a.txt");
    const Path b = join(folder, u"b.txt");
    writeBytes(a, "A");
    writeBytes(b, "B");

    SUBCASE("moveFile replaces only when asked, and files only") {
        // Flags 0 never replace: the move fails and both files keep their bytes.
        CHECK_FALSE(moveFile(a, b, 0));
        CHECK(readBytes(a) == "A");
        CHECK(readBytes(b) == "B");
        REQUIRE(moveFile(a, b, MoveFileReplaceExisting));
        CHECK_FALSE(exists(a));
        CHECK(readBytes(b) == "A");
        makeFolder(join(folder, u"dir"));
        // A folder cannot be moved by moveFile, nor can a file replace a folder even with the
        // replace flag.
        CHECK_FALSE(moveFile(join(folder, u"dir"), join(folder, u"dir2"), 0));
        CHECK_FALSE(moveFile(b, join(folder, u"dir"), MoveFileReplaceExisting));
        CHECK(readBytes(b) == "A");
        CHECK_FALSE(moveFile(join(folder, u"missing"), a, 0));
        CHECK(lastErrorIsNotFound());
    }
    SUBCASE("renameNoReplace takes a free name only, and says why not") {
        makeFolder(join(folder, u"dir"));
        // Both a file and a folder count as taken names; the source stays in place each time.
        for (const Path& taken : {b, join(folder, u"dir")}) {
            CHECK_FALSE(renameNoReplace(a, taken));
            CHECK(readBytes(a) == "A");
        }
        CHECK(readBytes(b) == "B");
        const Path c = join(folder, u"c.txt");
        REQUIRE(renameNoReplace(a, c));
        CHECK_FALSE(exists(a));
        CHECK(readBytes(c) == "A");
        CHECK_FALSE(renameNoReplace(join(folder, u"missing"), a));
        CHECK(lastErrorIsNotFound());
        CHECK_FALSE(exists(a));
    }
    SUBCASE("a folder moves whole; an existing target is never merged into") {
        const Path tree = join(folder, u"tree");
        makeFolder(join(tree, u"sub"));
        writeBytes(join(join(tree, u"sub"), u"leaf.txt"), "leaf");
        const Path taken = join(folder, u"taken");
        makeFolder(taken);
        writeBytes(join(taken, u"mine.txt"), "mine");

        // FofFilesOnly is set, yet the folder is moved whole; a result of 0 is success.
        ShellFileOperation move;
        move.function = FoMove;
        move.from = tree;
        move.to = taken;
        move.flags = FofFilesOnly;
        // An existing folder as target is refused outright: the tree is neither merged into it nor
        // moved inside it.
        CHECK(shellFileOperation(move) != 0);
        CHECK(entries(taken) == std::vector<std::string>{"mine.txt"});
        CHECK(readBytes(join(join(tree, u"sub"), u"leaf.txt")) == "leaf");

        // A free name takes the whole tree, subfolder and leaf included.
        move.to = join(folder, u"moved");
        REQUIRE(shellFileOperation(move) == 0);
        CHECK_FALSE(exists(tree));
        CHECK(readBytes(join(join(move.to, u"sub"), u"leaf.txt")) == "leaf");

        move.from = a;
        move.to = b;
        CHECK(shellFileOperation(move) != 0); // a file onto a file: no replacing either
        CHECK(readBytes(b) == "B");
    }
}

TEST_CASE("the recycle bin takes an item or leaves it where it was") {
    const Path folder = freshFolder("recycle");
    const Path file = join(folder, u"photo.jpg");
    writeBytes(file, "jpeg");

    ShellFileOperation remove;
    remove.function = FoDelete;
    remove.from = file;
    remove.flags = FofSilent | FofNoConfirmation;
    // Without FofAllowUndo the delete is refused and the file stays.
    CHECK(shellFileOperation(remove) != 0); // a delete for good is never done
    CHECK(readBytes(file) == "jpeg");

    remove.flags |= FofAllowUndo;
    // With FofAllowUndo added the file goes to the recycle bin.
    REQUIRE(shellFileOperation(remove) == 0);
    CHECK_FALSE(exists(file));

    SUBCASE("a whole folder, and nothing for a name that is not there") {
        const Path tree = join(folder, u"album");
        makeFolder(tree);
        writeBytes(join(tree, u"one.jpg"), "1");
        // A null place means the caller asks nothing about where the item went.
        REQUIRE(moveToTrash(tree, nullptr));
        CHECK_FALSE(exists(tree));
        CHECK_FALSE(moveToTrash(join(folder, u"missing"), nullptr));
    }
}

// Where an item went, as its caller notes it for an undo: told before the move (on Windows
// first with nothing known, as the bin picks the name), and the same place afterwards.
TEST_CASE("the trash says where an item went, and the item comes back from there") {
    // "photo.jpg" comes twice, so the second trashing of the same name must get a place of its
    // own; the others test spaces, a percent sign and accented letters.
    const char* names[] = {"photo.jpg", "sans extension", "100 % été, ü.txt", "photo.jpg"};
    const Path folder = freshFolder("whereto");
    std::set<std::string> places;
    for (const char* name : names) {
        CAPTURE(name);
        const Path file = join(folder, u16(name));
        writeBytes(file, name);
        std::vector<TrashedItem> told;
        TrashedItem where;
        bool infoAhead = false; // the info file was there before its caller could note it
        // The callback is told each place the item is known to go; returning true lets the move go
        // on.
        REQUIRE(moveToTrash(file, &where, [&](const TrashedItem& at) {
            told.push_back(at);
            // Set when any report already named an info file that exists at the time of the
            // report.
            infoAhead = infoAhead || (!at.info.empty() && exists(at.info));
            return true;
        }));
        // Noted before there is anything to note on POSIX, so that a process killed in between
        // leaves no info file that its record does not name; Windows' bin names it afterwards.
        CHECK(infoAhead == Windows);
        CHECK_FALSE(exists(file));
        // Windows reports twice, first before the bin picks a place, then with it; POSIX reports
        // once, before the move.
        REQUIRE(told.size() == (Windows ? 2U : 1U));
        if (Windows)
            CHECK(told.front().item.empty());
        CHECK(told.back().item == where.item);
        CHECK(told.back().info == where.info);
        CHECK(readBytes(where.item) == name);
        // The info record must name the item's original path and no other.
        CHECK(trashInfoNames(where.info, file));
        CHECK_FALSE(trashInfoNames(where.info, join(folder, u"other.jpg")));
        CHECK(
            places.insert(u8(where.item)).second); // a name recycled again gets a place of its own
        // The undo's way back: a rename to the free name, then the record goes.
        REQUIRE(moveFile(where.item, file, 0));
        CHECK(readBytes(file) == name);
        // Trashed once more so that the way back can be tried against a name taken meanwhile;
        // moveFile with flags 0 must refuse, and the item stays in the trash.
        REQUIRE(moveToTrash(file, &where));
        writeBytes(file, "another");
        CHECK_FALSE(moveFile(where.item, file, 0)); // a name taken meanwhile is never replaced
        CHECK(readBytes(file) == "another");
        CHECK(readBytes(where.item) == name);
    }
}

TEST_CASE("a move its caller could not note is not made") {
    const Path folder = freshFolder("unnoted");
    const Path file = join(folder, u"kept.txt");
    writeBytes(file, "kept");
    // Refused when told the place: before the move on Linux, after it on Windows.
    int told = 0;
    TrashedItem seen;
    // The callback agrees only while no place is known: on Windows the first report passes and the
    // second is refused; on Linux the one report already has a place and is refused.
    CHECK_FALSE(moveToTrash(file, nullptr, [&](const TrashedItem& at) {
        ++told;
        seen = at;
        return at.item.empty();
    }));
    CHECK(told == (Windows ? 2 : 1));
    CHECK(readBytes(file) == "kept");
    // The last report named a place, yet neither the item nor its info file is there and the file
    // is back under its own name.
    CHECK_FALSE(seen.item.empty());
    CHECK_FALSE(exists(seen.item));
    CHECK_FALSE(exists(seen.info));
    // The error text must hold the expected wording and the file's path.
    const std::string reason = u8(lastErrorText());
    CHECK(reason.find("journal d'annulation") != std::string::npos);
    CHECK(reason.find(u8(file)) != std::string::npos);
    if (Windows) {
        // Refused before the move: nothing goes.
        CHECK_FALSE(moveToTrash(file, nullptr, [](const TrashedItem&) { return false; }));
        CHECK(readBytes(file) == "kept");
    }
}

#ifdef _WIN32
#include <windows.h>

// Wine's recycle bin lies below $XDG_DATA_HOME and, with no folder there, would delete for
// good: a process whose trash has nowhere to go leaves the item in its place.
TEST_CASE("an item whose trash has nowhere to go stays where it was") {
    // ntdll exports wine_get_version only under Wine; elsewhere the test does not apply.
    if (!::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        MESSAGE("Windows' own bin: not applicable");
        return;
    }
    const Path folder = freshFolder("notrash");
    const Path file = join(folder, u"kept.txt");
    writeBytes(file, "kept");
    // XDG_DATA_HOME points nowhere only while the helper process starts, which inherits it; the
    // old value is put back at once so the rest of this process is unaffected.
    const std::wstring nowhere = L"/nonexistent-ordalix-data";
    const wchar_t* saved = ::_wgetenv(L"XDG_DATA_HOME");
    const std::wstring before = saved ? saved : L"";
    ::_wputenv_s(L"XDG_DATA_HOME", nowhere.c_str());
    Helper helper("recycle", file);
    ::_wputenv_s(L"XDG_DATA_HOME", before.c_str());
    REQUIRE(helper.ready());
    CHECK(helper.release());
    CHECK(readBytes(file) == "kept");
    // The helper's ".ready" file beside the item holds its reason, which must contain the expected
    // word.
    CHECK(readBytes(file + u".ready").find("corbeille") != std::string::npos);
}
#endif

TEST_CASE("a folder is made one level at a time") {
    const Path folder = freshFolder("mkdir");
    const Path one = join(folder, u"one");
    REQUIRE(createDirectory(one));
    CHECK(bool(getFileAttributes(one) & FileAttributeDirectory));
    // Making a folder that already exists fails.
    CHECK_FALSE(createDirectory(one));
    // A missing parent is never made on the way: the call fails with not-found.
    CHECK_FALSE(createDirectory(join(join(folder, u"a"), u"b")));
    CHECK(lastErrorIsNotFound());
    CHECK(createDirectory(join(one, u"été")));
    CHECK(entries(one) == std::vector<std::string>{"été"});
}

TEST_CASE("a folder's changes are told as they come, and its going") {
    const Path folder = freshFolder("changes");
    FolderChanges changes;
    // Local means the folder is watched on a local volume; the waits below rely on it.
    REQUIRE(changes.watch(folder) == FolderChanges::Watch::Local);
    const auto namesOf = [](const FolderChanges::Events& events) {
        std::set<std::string> names;
        for (const Path& name : events.names)
            names.insert(u8(name));
        return names;
    };
    // Nothing yet: the wait lasts its time.
    CHECK(changes.wait(50).names.empty());
    writeBytes(join(folder, u"arrivée.txt"), "x");
    makeFolder(join(folder, u"sous-dossier"));
    FolderChanges::Events events = changes.wait(5000);
    // The batch must name the new file only; the subfolder made alongside it is not among the
    // names expected.
    CHECK(namesOf(events) == std::set<std::string>{"arrivée.txt"});
    CHECK_FALSE(events.overflow);
    CHECK_FALSE(events.folderGone);
    REQUIRE(moveFile(join(folder, u"arrivée.txt"), join(folder, u"fin.txt"), 0));
    std::set<std::string> renamed;
    // A rename's old and new names may arrive in separate batches, so up to five waits of two
    // seconds gather them until both are seen.
    for (int i = 0; i < 5 && renamed.size() < 2; ++i) {
        const std::set<std::string> more = namesOf(changes.wait(2000));
        renamed.insert(more.begin(), more.end());
    }
    CHECK(renamed == std::set<std::string>{"arrivée.txt", "fin.txt"});
    // A wake from another thread ends a wait without end.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        changes.wake();
    });
    const auto started = std::chrono::steady_clock::now();
    // A wait of -1 has no time limit; only the wake from the other thread ends it, and the
    // five-second bound catches a wait that ignores it.
    changes.wait(-1);
    waker.join();
    CHECK(std::chrono::steady_clock::now() - started < std::chrono::seconds(5));
}

#ifndef _WIN32
TEST_CASE("a folder watched, then removed, is told gone") {
    const Path folder = freshFolder("changes-gone");
    FolderChanges changes;
    REQUIRE(changes.watch(folder) == FolderChanges::Watch::Local);
    // The folder is removed by the shell with its path in single quotes, outside the watcher's own
    // calls.
    REQUIRE(std::system(("rm -rf '" + u8(folder) + "'").c_str()) == 0);
    bool gone = false;
    for (int i = 0; i < 5 && !gone; ++i)
        gone = changes.wait(2000).folderGone;
    CHECK(gone);
    // A folder that is gone cannot be watched again.
    CHECK(changes.watch(folder) == FolderChanges::Watch::Failed);
}
#endif

#ifndef _WIN32
// FUSE refuses the rename that must not replace: the move goes through a hard link, which never
// replaces either.
TEST_CASE("on a FUSE volume a move still never replaces") {
    // Mounting a FUSE volume here needs root and the bindfs tool; without them the test is skipped
    // rather than failed.
    if (::geteuid() != 0 || std::system("command -v bindfs >/dev/null 2>&1") != 0) {
        MESSAGE("skipped: bindfs and root are needed to mount a FUSE volume");
        return;
    }
    const Path below = freshFolder("fuse-below");
    const Path mounted = freshFolder("fuse");
    if (std::system(("bindfs '" + u8(below) + "' '" + u8(mounted) + "'").c_str()) != 0) {
        MESSAGE("skipped: no FUSE volume can be mounted here (/dev/fuse)");
        return;
    }
    struct Unmount {
        std::string at;
        // Runs when the test case leaves by any way, including a failed REQUIRE, so the mount
        // never outlives the test; the command's result is ignored.
        ~Unmount() {
            [[maybe_unused]] int ignored = std::system(("fusermount -u '" + at + "'").c_str());
        }
    } unmount{u8(mounted)};
    const Path a = join(mounted, u"a.txt");
    const Path b = join(mounted, u"b.txt");
    writeBytes(a, "A");
    writeBytes(b, "B");
    // Even on FUSE a taken name is refused with already-exists and both files keep their bytes.
    CHECK_FALSE(renameNoReplace(a, b));
    CHECK(lastErrorIsAlreadyExists());
    CHECK(readBytes(a) == "A");
    CHECK(readBytes(b) == "B");
    REQUIRE(renameNoReplace(a, join(mounted, u"c.txt")));
    CHECK_FALSE(exists(a));
    CHECK(readBytes(join(mounted, u"c.txt")) == "A");
}
#endif

TEST_CASE("a watcher asked to stop by another program, where signals cannot") {
    FolderChanges changes;
    REQUIRE(changes.watch(freshFolder("stop")) == FolderChanges::Watch::Local);
    const Path name = u"Local\\OrdalixSurveillance-test";
    // No one accepts stop requests under this name yet, so the request fails.
    CHECK_FALSE(requestStop(name)); // nobody listens yet
    changes.acceptStopRequests(name);
    // The request reaches the watcher only on Windows; elsewhere it fails even after
    // acceptStopRequests.
    CHECK(requestStop(name) == Windows);
    if (Windows)
        changes.wait(-1); // ends at once
    CHECK(changes.stopRequested() == Windows);
}

TEST_CASE("a shortcut that starts a program, where there are shortcuts") {
    const Path link = join(freshFolder("shortcut"), u"Ordalix surveille.lnk");
    // The arguments hold quotes and an accented path, so they must reach the shortcut unchanged.
    const bool made = createShortcut(link, executablePath(), u"--surveiller \"C:\\été\"");
    CHECK(made == Windows);
    CHECK(exists(link) == Windows);
    // An empty startup folder is how the other platforms say they have none.
    CHECK(startupFolder().empty() == !Windows);
}

#ifdef _WIN32
#include <windows.h>

// A drive the shell would empty for good rather than recycle: the check script maps one under
// Wine and names it in ORDALIX_TEST_REMOVABLE ("R:\"), so no real drive is ever written to.
TEST_CASE("an item on a drive without a recycle bin stays where it was") {
    const char* drive = std::getenv("ORDALIX_TEST_REMOVABLE");
    // Each byte of the variable is widened to one wide character, which suffices for a drive name
    // such as "R:\"; the test runs only when that drive reports itself removable.
    if (!drive || ::GetDriveTypeW(std::wstring(drive, drive + std::strlen(drive)).c_str()) !=
                      DRIVE_REMOVABLE) {
        MESSAGE("no removable test drive: skipped");
        return;
    }
    const Path file =
        u16(drive) + u"ordalix-recycle-" + u16(std::to_string(::GetCurrentProcessId())) + u".txt";
    writeBytes(file, "keep me");
    // With no bin on the drive, moveToTrash refuses and says why in its error text.
    CHECK_FALSE(moveToTrash(file, nullptr));
    CHECK(u8(lastErrorText()).find("corbeille") != std::string::npos);
    ShellFileOperation remove;
    remove.function = FoDelete;
    remove.from = file;
    remove.flags = FofSilent | FofNoConfirmation | FofAllowUndo;
    // The shell's delete with undo allowed is refused as well, rather than deleting for good;
    // DeleteFileW below then removes the file itself.
    CHECK(shellFileOperation(remove) != 0);
    CHECK(readBytes(file) == "keep me");
    ::DeleteFileW(std::wstring(file.begin(), file.end()).c_str());
}
#endif
