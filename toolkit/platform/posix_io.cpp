/*
 * Wraps the POSIX calls the backend needs so that each failure comes back as false with errno set,
 * which callers can turn into text through errorText. Paths cross between the toolkit's UTF-16 and
 * the system's byte names through toNative and fromNative, and plain ASCII skips GLib in both
 * directions. Fd owns one descriptor and closes it on reset or destruction, unless release hands
 * the number over first.
 */
#include "posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

namespace ordalix::platform::posix {

// Only a non-negative number is closed, since -1 marks an empty Fd. Calling reset() with no
// argument therefore just closes and empties.
void Fd::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// Gives up ownership without closing, so the caller must close the returned number. The Fd is left
// at -1, so its destructor does nothing.
int Fd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Some numbers share one text: ENXIO and ENODEV, ENFILE and EMFILE, and the three network errors.
// Any number not listed, such as 9999, gives "erreur système 9999".
std::string errorText(int error) {
    switch (error) {
    case EPERM:
        return "opération non permise";
    case ENOENT:
        return "fichier ou dossier introuvable";
    case EIO:
        return "erreur d'entrée-sortie";
    case ENXIO:
    case ENODEV:
        return "périphérique introuvable";
    case EBADF:
        return "descripteur de fichier non valide";
    case EAGAIN:
        return "ressource momentanément indisponible";
    case ENOMEM:
        return "mémoire insuffisante";
    case EACCES:
        return "permission refusée";
    case EBUSY:
        return "périphérique ou ressource occupé";
    case EEXIST:
        return "le fichier existe déjà";
    case EXDEV:
        return "lien entre deux volumes différents";
    case ENOTDIR:
        return "ce n'est pas un dossier";
    case EISDIR:
        return "c'est un dossier";
    case EINVAL:
        return "argument non valide";
    case ENFILE:
    case EMFILE:
        return "trop de fichiers ouverts";
    case ETXTBSY:
        return "fichier en cours d'utilisation";
    case EFBIG:
        return "fichier trop gros";
    case ENOSPC:
        return "plus de place sur le disque";
    case ESPIPE:
        return "déplacement impossible dans ce fichier";
    case EROFS:
        return "système de fichiers en lecture seule";
    case EMLINK:
        return "trop de liens";
    case EPIPE:
        return "tube coupé";
    case ENAMETOOLONG:
        return "nom trop long";
    case ENOTEMPTY:
        return "dossier non vide";
    case ELOOP:
        return "trop de liens symboliques à suivre";
    case EOPNOTSUPP:
        return "opération non prise en charge";
    case EDQUOT:
        return "quota de disque dépassé";
    case ESTALE:
        return "fichier distant disparu";
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTUNREACH:
        return "volume distant injoignable";
    case EINTR:
        return "appel interrompu";
    default:
        return "erreur système " + std::to_string(error);
    }
}

// Each write may take fewer bytes than asked, so the pointer and count move on by what went: 10
// bytes with a first write of 6 leave 4 for the next. EINTR retries the same slice, and any other
// error stops with write's errno while the bytes already written stay written. A size of 0 returns
// true without calling write.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
    // Only EINVAL or ENOSYS, taken as the flag or call being unsupported, falls through to the
    // fallbacks. Any other error, EEXIST included, goes back as it is.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without it (FUSE, some shares): a hard link never replaces either, so a
    // file takes its new name, then leaves its old one.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0)
            return true;
        // The new link is removed again so the file keeps a single name. unlink's errno is saved
        // first because that cleanup call would overwrite it.
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return false;
    }
    // EEXIST from link means the name is taken, which is final. Other link failures go on to the
    // check.
    if (errno == EEXIST)
        return false;
    // No hard links there, or a folder: the name is looked at just before the rename, which
    // another program could take in between.
    struct stat st;
    // lstat does not follow links, so even a dangling symlink at the target counts as taken.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool toNative(const Path& path, std::string& out) {
    // An empty path names nothing, so it fails with ENOENT.
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Most paths are plain ASCII, the same bytes in both: no round trip through GLib.
    if (std::all_of(path.begin(), path.end(), [](char16_t c) { return c != 0 && c < 0x80; })) {
        out.assign(path.begin(), path.end());
        return true;
    }
    glong written = 0;
    GError* error = nullptr;
    // The length is passed as path.size(), so the whole string is converted, NUL units included.
    // written is the byte count without the terminator.
    gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(path.data()),
                                  static_cast<glong>(path.size()), nullptr, &written, &error);
    if (!utf8) {
        g_clear_error(&error);
        errno = EINVAL;
        return false;
    }
    out.assign(utf8, static_cast<size_t>(written));
    g_free(utf8);
    // A NUL unit, kept off the ASCII path by the c != 0 test, survives conversion as a zero byte.
    // The C calls would cut the name there, so such a path is refused.
    if (out.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// ASCII bytes widen one to one. Anything else is first made valid UTF-8 by GLib and then converted
// to UTF-16.
Path fromNative(const char* bytes, std::size_t size) {
    if (std::all_of(bytes, bytes + size,
                    [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; }))
        return Path(bytes, bytes + size);
    gchar* valid = g_utf8_make_valid(bytes, static_cast<gssize>(size));
    glong written = 0;
    gunichar2* utf16 = g_utf8_to_utf16(valid, -1, nullptr, &written, nullptr);
    g_free(valid);
    Path result;
    // A failed conversion leaves an empty Path. g_free does nothing for null, so utf16 is freed
    // either way.
    if (utf16)
        result.assign(reinterpret_cast<const char16_t*>(utf16), static_cast<size_t>(written));
    g_free(utf16);
    return result;
}

} // namespace ordalix::platform::posix
