#include "RunLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <memory>
#include <vector>

#include "platform.h"
#include "platform_convert.h"

namespace undo {

namespace {

// The folder and the folders above it, the folder first, through its real path.
QStringList chainOf(const QString& folder) {
    QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        real = QFileInfo(folder).absoluteFilePath();
    // The top: "/", or a drive's root.
    const QString top = real.size() >= 3 && real[1] == u':' ? real.left(3) : QStringLiteral("/");
    QStringList chain;
    for (QString level = real; !level.isEmpty();) {
        chain.append(QDir::toNativeSeparators(level));
        if (level == top)
            break;
        const qsizetype slash = level.lastIndexOf(u'/');
        level = slash < top.size() ? top : level.left(slash);
    }
    return chain;
}

using Holds = std::vector<std::unique_ptr<ordalix::platform::FolderLock>>;

// One attempt at the whole chain, from the top down; on any refusal, what this attempt took is
// given back.
bool tryChain(const QStringList& chain, Holds& held) {
    Holds taken;
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        auto lock = std::make_unique<ordalix::platform::FolderLock>();
        switch (lock->take(ordalix::toPlatformPath(chain[i]), i == 0, 0)) {
        case ordalix::platform::FolderLock::Result::Taken:
            taken.push_back(std::move(lock));
            break;
        case ordalix::platform::FolderLock::Result::Busy:
            return false;
        case ordalix::platform::FolderLock::Result::NoFolder:
        case ordalix::platform::FolderLock::Result::Unsupported:
            break; // a folder we may not lock cannot be taken by anyone like us either
        }
    }
    held = std::move(taken);
    return true;
}

} // namespace

RunLock::RunLock(const QString& folder, int waitMs) : m_folder(folder) {
    const QStringList chain = chainOf(folder);
    constexpr int StepMs = 50;
    for (int waited = 0;; waited += StepMs) {
        if (tryChain(chain, m_held)) {
            m_taken = true;
            return;
        }
        if (waited >= waitMs)
            return;
        QThread::msleep(StepMs);
    }
}

RunLock::~RunLock() {
    release();
}

void RunLock::release() {
    m_held.clear();
}

QString RunLock::refusal() const {
    return QStringLiteral("Un autre rangement, une autre extraction ou une autre annulation est "
                          "en cours dans le dossier %1, ou dans un dossier qui le contient ou "
                          "qu'il contient.\r\nRien n'a été fait : réessayez quand il sera "
                          "terminé.")
        .arg(m_folder);
}

} // namespace undo
