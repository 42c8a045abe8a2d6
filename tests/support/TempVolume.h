// A file system of the test's own, mounted on a folder inside a fresh temporary folder for the
// length of a test: a tmpfs, a small ext4 image through a loop device, or a share (a FUSE
// pass-through of a folder beside it, as a network share's client would be). It stands for "another
// volume" without touching any mount the machine already has. Mounting needs root: mounted() is
// false otherwise, and the test skips itself.
#pragma once

#include <memory>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TempVolume {
public:
    // Share: a FUSE pass-through (bindfs); SshShare: sshfs to an ssh server of the test's own.
    enum class Kind { Tmpfs, Ext4, Share, SshShare };
    // `options` are mount options, e.g. "ro" or "mode=0755".
    explicit TempVolume(Kind kind = Kind::Tmpfs, const QString& options = {});
    ~TempVolume();
    TempVolume(const TempVolume&) = delete;
    TempVolume& operator=(const TempVolume&) = delete;

    bool mounted() const { return m_mounted; }
    // The mount point: the volume's top folder.
    QString path() const { return m_top; }
    QString filePath(const QString& name) const { return m_top + QLatin1Char('/') + name; }
    // A path beside the volume, in the temporary folder on the tests' own disk.
    QString outside(const QString& name) const { return m_dir.filePath(name); }
    // Mounts it again with other options (e.g. "ro"), keeping its content.
    bool remount(const QString& options);
    // Takes it away (its top folder stays, empty, as an unmounted volume's does), and back with
    // its content: an ext4 volume only, whose image outlives the mount.
    bool unmount();
    bool mountAgain();
    // A share: the folder it passes through, whose content stays reachable after a cut.
    QString underneath(const QString& name) const;
    // A share: its server is killed, as a dropped connection; the mount stays, and every look
    // through it fails.
    bool cut();

private:
    QTemporaryDir m_dir;
    QString m_top;
    QString m_image;                    // an ext4 volume's
    std::unique_ptr<QProcess> m_server; // a share's client (bindfs, sshfs)
    std::unique_ptr<QProcess> m_sshd;   // an ssh share's server
    bool startSshShare(const QStringList& arguments);
    bool m_mounted = false;
};
