/*
 * Turns a folder's watcher on or off for the user's sessions. On Windows it keeps a shortcut in
 * the Startup folder, starts a detached watcher when turned on, and sends a stop request to the
 * running one when turned off. On Linux it makes sure a systemd user template unit exists, reloads
 * systemd, then enables or disables the folder's instance with --now. IsWatchedInBackground first
 * asks the cross-process watch lock, then looks for the shortcut or the unit's wants link.
 */
#include "BackgroundWatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "Watcher.h"
#include "platform.h"
#include "platform_convert.h"

namespace watch {

namespace {

namespace platform = ordalix::platform;

// Each wait is for starting and then for finishing, so one call can take about 20 s, plus 1 s
// after a kill.
constexpr int kSystemctlWaitMs = 10000;

QString programPath() {
    return ordalix::fromPlatformPath(platform::executablePath());
}

#ifdef _WIN32

// One shortcut per folder, named so that the user recognizes it among the Startup ones.
QString shortcutOf(const QString& folder) {
    const QString startup = ordalix::fromPlatformPath(platform::startupFolder());
    if (startup.isEmpty())
        return {};
    // The first 8 hex digits of the SHA-1 of the lower-cased path give each folder its own
    // shortcut name, whatever its case. Two folders with the same last name still get different
    // shortcuts.
    const QByteArray id =
        QCryptographicHash::hash(folder.toLower().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(8);
    // A drive root such as "D:\" has no file name, so its first character, the drive letter, names
    // it.
    const QString name =
        QFileInfo(folder).fileName().isEmpty() ? folder.left(1) : QFileInfo(folder).fileName();
    return startup +
           QStringLiteral("\\Ordalix surveille %1 (%2).lnk").arg(name, QString::fromLatin1(id));
}

#else

QString userConfig() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString unitOf(const QString& folder) {
    return QStringLiteral("ordalix-surveiller@%1.service").arg(EscapedPath(folder));
}

// The package installs the service; a program run from elsewhere (a build, a copy in the home
// folder) gives the user one of its own that starts it from there.
bool ensureTemplate(QString* error) {
    const QString name = QStringLiteral("ordalix-surveiller@.service");
    const QStringList installed{
        QStringLiteral("/etc/systemd/user"),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/systemd/user",
        QStringLiteral("/usr/local/lib/systemd/user"), QStringLiteral("/usr/lib/systemd/user"),
        QStringLiteral("/lib/systemd/user")};
    // A template found in any of these places is used as it is; the program's own unit is written
    // only when none has one.
    for (const QString& place : installed) {
        if (QFileInfo::exists(place + u'/' + name))
            return true;
    }
    // systemd reads % and $ in a command line as its own: doubled, they are the characters.
    QByteArray program = QFile::encodeName(programPath());
    // The path sits between double quotes in ExecStart, so its own quotes are escaped with a
    // backslash.
    program.replace('%', "%%").replace('$', "$$").replace('"', "\\\"");
    const QByteArray text = "[Unit]\nDescription=Ordalix : surveillance du dossier %f\n\n"
                            "[Service]\nType=exec\nExecStart=\"" +
                            program +
                            "\" --surveiller %f\nTimeoutStopSec=90\nRestart=on-failure\n"
                            "RestartSec=30\nRestartPreventExitStatus=2\nNice=10\n"
                            "IOSchedulingClass=idle\n\n[Install]\nWantedBy=default.target\n";
    // Written again when the program has moved since; one the user wrote is theirs.
    const QString own = userConfig() + "/systemd/user/" + name;
    QFile existing(own);
    if (existing.open(QIODevice::ReadOnly)) {
        const QByteArray was = existing.readAll();
        // The unit is left alone when it already matches. It is also left alone when its text
        // before ExecStart= differs from ours, since it is then not ours. A missing or unreadable
        // file falls through and is written.
        if (was == text || !was.startsWith(text.left(text.indexOf("ExecStart="))))
            return true;
    }
    QDir().mkpath(QFileInfo(own).path());
    // QSaveFile writes to a temporary file and renames it only on commit, so a failed write leaves
    // the earlier unit whole.
    QSaveFile unit(own);
    if (!unit.open(QIODevice::WriteOnly) || unit.write(text) != text.size() || !unit.commit()) {
        *error = QStringLiteral("Le service de surveillance n'a pas pu être écrit dans %1 : %2")
                     .arg(own, unit.errorString());
        return false;
    }
    return true;
}

bool systemctl(const QStringList& arguments, QString* error) {
    QProcess process;
    process.start(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + arguments);
    // A process that does not start is taken as systemctl not being installed.
    if (!process.waitForStarted(kSystemctlWaitMs)) {
        *error = QStringLiteral("systemctl est introuvable : la surveillance en arrière-plan passe "
                                "par les services de systemd.");
        return false;
    }
    if (!process.waitForFinished(kSystemctlWaitMs)) {
        // It is killed, then given a short wait so it is reaped before the QProcess is destroyed.
        process.kill();
        process.waitForFinished(1000);
        *error = QStringLiteral("systemctl --user %1 n'a pas répondu en %2 s.")
                     .arg(arguments.join(u' '))
                     .arg(kSystemctlWaitMs / 1000);
        return false;
    }
    // A crash and a non-zero exit both fail, and the error carries systemctl's stderr.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("systemctl --user %1 a échoué : %2")
                     .arg(arguments.join(u' '),
                          QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

#endif

} // namespace

// The leading slashes are stripped, and the root or an empty path gives "-". Each slash becomes
// '-' and every other byte outside the plain set becomes \xNN, one per UTF-8 byte. For example,
// "/srv/a b" gives "srv-a\x20b". A dot is plain except as the first byte, so ".x" gives "\x2ex".
QString EscapedPath(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    QString relative = clean;
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    if (relative.isEmpty())
        return QStringLiteral("-");
    QString escaped;
    const QByteArray bytes = relative.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ':' || c == '_' || (c == '.' && i > 0);
        if (c == '/')
            escaped += u'-';
        else if (plain)
            escaped += QLatin1Char(c);
        else
            escaped +=
                QStringLiteral("\\x%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
    }
    return escaped;
}

bool IsWatchedInBackground(const QString& folder) {
    // A watcher running now under the lock counts, even without a startup entry.
    if (WatchLock::heldElsewhere(folder))
        return true;
#ifdef _WIN32
    const QString shortcut = shortcutOf(folder);
    return !shortcut.isEmpty() && QFileInfo::exists(shortcut);
#else
    const QFileInfo wanted(userConfig() + "/systemd/user/default.target.wants/" + unitOf(folder));
    // isSymLink catches a link whose target is gone, which exists() would miss because it follows
    // links.
    return wanted.exists() || wanted.isSymLink();
#endif
}

bool SetWatchedInBackground(const QString& folder, bool on, QString* error) {
    // Callers may pass null; the message then goes to a local.
    QString ignored;
    if (!error)
        error = &ignored;
#ifdef _WIN32
    const QString shortcut = shortcutOf(folder);
    if (shortcut.isEmpty()) {
        *error = QStringLiteral("Le dossier Démarrage de Windows est introuvable.");
        return false;
    }
    if (!on) {
        if (QFileInfo::exists(shortcut) && !QFile::remove(shortcut)) {
            *error = QStringLiteral("Le raccourci %1 n'a pas pu être supprimé.").arg(shortcut);
            return false;
        }
        // The watcher running now stops between two files.
        platform::requestStop(ordalix::toPlatformPath(StopRequestName(folder)));
        return true;
    }
    // A drive's root ends with a delimiter, which would escape the closing quote.
    const QString arguments =
        QStringLiteral("--surveiller \"%1%2\"")
            .arg(folder, folder.endsWith(u'\\') ? QStringLiteral("\\") : QString());
    if (!platform::createShortcut(ordalix::toPlatformPath(shortcut), platform::executablePath(),
                                  arguments.toStdU16String())) {
        *error = QStringLiteral("Le raccourci %1 n'a pas pu être créé.").arg(shortcut);
        return false;
    }
    // The shortcut is already made at this point, so a failed start only delays watching until the
    // next session. No second watcher starts when a process already holds the lock.
    if (!WatchLock::heldElsewhere(folder) &&
        !QProcess::startDetached(programPath(), {QStringLiteral("--surveiller"), folder})) {
        *error = QStringLiteral("La surveillance démarrera avec la prochaine session, mais pas "
                                "maintenant : %1 n'a pas pu être lancé.")
                     .arg(programPath());
        return false;
    }
    return true;
#else
    // Turning off leaves the template alone. The daemon-reload makes systemd read a newly written
    // template before enable; --now starts or stops the instance at once.
    if (on && !ensureTemplate(error))
        return false;
    if (on && !systemctl({QStringLiteral("daemon-reload")}, error))
        return false;
    return systemctl({on ? QStringLiteral("enable") : QStringLiteral("disable"),
                      QStringLiteral("--now"), unitOf(folder)},
                     error);
#endif
}

} // namespace watch
