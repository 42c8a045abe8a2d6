/*
 * Recognises the names of files still being written by a downloader or an office program, by a
 * list of endings or by two name forms.
 */
#include "InProgressName.h"

#include <QStringList>

bool IsInProgressName(const QString& name) {
    static const QStringList endings{QStringLiteral(".part"),       QStringLiteral(".partial"),
                                     QStringLiteral(".crdownload"), QStringLiteral(".download"),
                                     QStringLiteral(".opdownload"), QStringLiteral(".!qB"),
                                     QStringLiteral(".tmp")};
    for (const QString& ending : endings) {
        // The ending alone is a hidden file's name, not a download's.
        if (name.size() > ending.size() && name.endsWith(ending, Qt::CaseInsensitive))
            return true;
    }
    // A lock file needs both the ".~lock." start and the "#" end.
    return name.startsWith(QStringLiteral("~$")) ||
           (name.startsWith(QStringLiteral(".~lock.")) && name.endsWith(u'#'));
}
