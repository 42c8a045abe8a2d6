/*
 * Gives the platform tests a scratch folder, plain file helpers built on std::filesystem and
 * streams, and a helper process. The scratch folder is made on the first call to scratchRoot, as a
 * function-local static, and removed when statics are destroyed at exit; freshFolder numbers
 * folders inside it. Helper starts this same executable with "--helper WHAT FILE". That copy runs
 * runAsHelper, creates FILE.ready once its work is in place, and ends when FILE.release appears.
 * Helper::release writes that file, then waits for the exit. Both sides poll for these files
 * through waitFor.
 */
#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "profile_store.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace test {

namespace {

fs::path fsPath(const Path& path) {
    return fs::path(path);
}

Path fromFs(const fs::path& path) {
    return path.u16string();
}

struct Scratch {
    Path root;
    Scratch() {
        const fs::path base = fs::temp_directory_path();
        // Tries ordalix-platform-0, -1 and so on; create_directory returns false for a folder that
        // already exists, so one left by another run is skipped, until n passes 10000.
        for (unsigned n = 0;; ++n) {
            const fs::path candidate = base / ("ordalix-platform-" + std::to_string(n));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                root = fromFs(candidate);
                break;
            }
            if (n > 10000)
                throw std::runtime_error("no scratch folder");
        }
    }
    ~Scratch() {
        std::error_code error;
        // Read-only files block a removal on Windows.
        for (auto it = fs::recursive_directory_iterator(fsPath(root), error);
             it != fs::recursive_directory_iterator(); it.increment(error))
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
        // Errors land in error and are ignored, so a failed cleanup never throws from the static's
        // destructor at exit.
        fs::remove_all(fsPath(root), error);
    }
};

} // namespace

const Path& scratchRoot() {
    // Made once, on the first call (thread-safe since C++11), and destroyed at exit, which removes
    // the folder.
    static const Scratch scratch;
    return scratch.root;
}

Path freshFolder(const char* name) {
    // Each name gets the next number in the process: freshFolder("x") twice gives x-0, then x-1.
    static unsigned counter = 0;
    const Path folder =
        join(scratchRoot(), u16(std::string(name) + "-" + std::to_string(counter++)));
    makeFolder(folder);
    return folder;
}

Path join(const Path& folder, const Path& name) {
    return folder + ordalix::platform::PathDelimiter + name;
}

Path u16(const std::string& utf8) {
    // Going through std::u8string makes fs::path read the bytes as UTF-8, whatever the locale.
    return fs::path(std::u8string(utf8.begin(), utf8.end())).u16string();
}

std::string u8(const Path& text) {
    // Text here is what the tests made: lone surrogates would not survive, and never occur.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate joins the next unit: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, written as four bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        // One to four bytes by range: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void writeBytes(const Path& file, const std::string& bytes) {
    std::ofstream out(fsPath(file), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + u8(file));
}

std::string readBytes(const Path& file) {
    std::ifstream in(fsPath(file), std::ios::binary);
    // A file that cannot be opened reads as the text "<missing>", so a comparison with expected
    // bytes fails and shows that text instead of throwing.
    if (!in)
        return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool exists(const Path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing; a failed status
    // yields false.
    return fs::exists(fs::symlink_status(fsPath(path), error));
}

std::vector<std::string> entries(const Path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fsPath(folder), error))
        names.push_back(u8(entry.path().filename().u16string()));
    std::sort(names.begin(), names.end());
    return names;
}

void makeFolder(const Path& folder) {
    fs::create_directories(fsPath(folder));
}

void hardLink(const Path& target, const Path& link) {
    fs::create_hard_link(fsPath(target), fsPath(link));
}

void setModified(const Path& file, std::int64_t secondsSinceEpoch) {
    // since is the target time minus the system clock's now; added to the file clock's now, it
    // needs no clock conversion. A target one hour ago gives since = -3600 s.
    const auto since = std::chrono::seconds(secondsSinceEpoch) -
                       std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch());
    fs::last_write_time(fsPath(file), fs::file_time_type::clock::now() + since);
}

bool setHidden(const Path& file) {
#ifdef _WIN32
    const std::wstring wide(file.begin(), file.end());
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return ::SetFileAttributesW(wide.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != 0;
#else
    (void)file;
    return false;
#endif
}

bool setReadOnly(const Path& file, bool readOnly) {
    std::error_code error;
    // Write permission goes or comes for owner, group and others together.
    fs::permissions(fsPath(file),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add, error);
    return !error;
}

bool waitFor(const Path& file, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exists(file)) {
        // Polls every 10 ms; a file already there returns true at once, and false comes only after
        // the limit has passed with no file.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Helper::Helper(const char* what, const Path& file) : m_file(file) {
#ifdef _WIN32
    const Path self = ordalix::platform::executablePath();
    std::wstring command = L"\"" + std::wstring(self.begin(), self.end()) + L"\" --helper " +
                           std::wstring(what, what + std::strlen(what)) + L" \"" +
                           std::wstring(file.begin(), file.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The quoted executable path and the quoted file make the command line; no handles are
    // inherited.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
        return;
    ::CloseHandle(info.hThread);
    // m_process holds the process handle on Windows and the pid elsewhere.
    m_process = reinterpret_cast<std::intptr_t>(info.hProcess);
#else
    const std::string self = u8(ordalix::platform::executablePath());
    const std::string path = u8(file);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--helper"),
                    const_cast<char*>(what), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // On a failed start m_running and m_ready stay false, so release returns false.
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0)
        return;
    m_process = pid;
#endif
    m_running = true;
    // Blocks up to 20 s for the child's ready file.
    m_ready = waitFor(file + u".ready", std::chrono::seconds(20));
}

bool Helper::release() {
    if (!m_running)
        return false;
    // m_running is cleared before the wait, so the destructor does not release a second time.
    writeBytes(m_file + u".release", "");
    m_running = false;
#ifdef _WIN32
    const auto process = reinterpret_cast<HANDLE>(m_process);
    // Waits up to 20 s; code starts at 1, so a failed exit-code query still counts as failure.
    const bool ended = ::WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
    DWORD code = 1;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    return ended && code == 0;
#else
    int status = 0;
    // True only for a normal exit with status 0.
    return ::waitpid(static_cast<pid_t>(m_process), &status, 0) > 0 && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
#endif
}

Helper::~Helper() {
    if (m_running)
        release();
}

int runAsHelper(int argc, char** argv) {
    // -1 tells the caller this run is not a helper.
    if (argc != 4 || std::string(argv[1]) != "--helper")
        return -1;
    const std::string what = argv[2];
    const Path file = u16(argv[3]);
    const auto waitForRelease = [&] {
        // Exit codes: 0 released, 2 no release within 30 s, 3 file not opened, 4 unknown WHAT.
        return waitFor(file + u".release", std::chrono::seconds(30)) ? 0 : 2;
    };
    if (what == "hold-write") {
        // Append mode holds the file open for writing without truncating what it holds.
        std::ofstream out(fsPath(file), std::ios::binary | std::ios::app);
        if (!out)
            return 3;
        writeBytes(file + u".ready", "");
        return waitForRelease();
    }
    if (what == "recycle") {
        // Says whether the item went, and the refusal's text.
        const bool moved = ordalix::platform::moveToTrash(file, nullptr);
        // The ready file holds "moved" or the refusal's text, for the test to read.
        writeBytes(file + u".ready",
                   moved ? std::string("moved") : u8(ordalix::platform::lastErrorText()));
        return waitForRelease();
    }
    if (what == "hold-lock") {
        // The lock is held until the return, which comes only after the release or the 30 s wait.
        const ordalix::profile::ProfileLock lock(file);
        writeBytes(file + u".ready", "");
        return waitForRelease();
    }
    return 4;
}

} // namespace test
