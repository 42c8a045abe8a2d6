#include "FileKind.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>

#include "platform_convert.h"

namespace filekind {

namespace {

struct BuiltIn {
    const char* kind;
    const char* extensions;
};

// The order the kinds are shown in; the photo and video lists also say which files have
// companions.
const char* const kImages =
    "jpg jpeg jpe jfif png gif bmp tif tiff webp heic heif avif jxl svg ico "
    "psd xcf raw cr2 cr3 crw nef nrw arw srf sr2 dng orf rw2 raf pef srw x3f";
const char* const kVideos = "mp4 m4v mov avi mkv webm wmv flv mpg mpeg mpe 3gp 3g2 mts m2ts vob "
                            "ogv mxf";
const BuiltIn kBuiltIn[] = {
    {"Images", kImages},
    {"Vidéos", kVideos},
    {"Musique", "mp3 flac ogg oga opus wav m4a aac wma aif aiff alac ape mid midi mka"},
    {"Documents", "txt text md rst log csv tsv rtf tex pdf doc docx docm dot dotx odt ott ods ots "
                  "odp otp odg xls xlsx xlsm xlsb ppt pptx pps ppsx key pages numbers epub mobi "
                  "azw azw3 fb2 djvu xps"},
    {"Archives", "zip tar gz tgz bz2 tbz tbz2 xz txz zst tzst lz lzma z 7z rar iso cab arj lzh "
                 "cpio dmg tar.gz tar.bz2 tar.xz tar.zst tar.lz tar.lzma tar.z"},
    {"Programmes", "deb rpm appimage flatpak flatpakref snap exe msi msix appx apk jar sh bash "
                   "zsh ksh csh fish run bat cmd ps1 vbs py pl rb"},
    // Sidecars and subtitles found without their photo or video still belong with the kind.
    {"Images", "xmp aae thm"},
    {"Vidéos", "srt vtt"},
};

QStringList words(const char* list) {
    return QString::fromUtf8(list).split(u' ', Qt::SkipEmptyParts);
}

QSet<QString> setOf(const char* list) {
    const QStringList all = words(list);
    return QSet<QString>(all.cbegin(), all.cend());
}

const QSet<QString>& photoExtensions() {
    static const QSet<QString> extensions = setOf(kImages);
    return extensions;
}

const QSet<QString>& videoExtensions() {
    static const QSet<QString> extensions = setOf(kVideos);
    return extensions;
}

// The last extension of a name, lower case; empty without one (a leading dot starts none).
QString lastExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

// A name as the system compares names.
QString compared(const QString& name) {
    return ordalix::FileNameCase == Qt::CaseInsensitive ? name.toLower() : name;
}

// As much of a file as the MIME database's content rules look at.
constexpr qint64 kHeadSize = 16 * 1024;

struct Signature {
    QByteArrayView start;
    const char* mimeName;
    const char* suffix; // the type's usual extension, when the database is missing
};

// Starts whose type no other rule of the database overrides, for what downloads mostly hold
// under an unknown extension: told without trying the database's thousand rules on them. ZIP is
// not among them: office files and e-books are ZIP files too.
const Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", "image/png", "png"},
    {"\xff\xd8\xff", "image/jpeg", "jpg"},
    {"GIF87a", "image/gif", "gif"},
    {"GIF89a", "image/gif", "gif"},
    {"%PDF-", "application/pdf", "pdf"},
    {"#!/bin/sh\n", "application/x-shellscript", "sh"},
    {"#!/bin/bash\n", "application/x-shellscript", "sh"},
    {"#!/usr/bin/env sh\n", "application/x-shellscript", "sh"},
    {"#!/usr/bin/env bash\n", "application/x-shellscript", "sh"},
};

} // namespace

KindTable KindTable::builtIn() {
    KindTable table;
    for (const BuiltIn& kind : kBuiltIn)
        table.assign(QString::fromUtf8(kind.kind), words(kind.extensions));
    return table;
}

void KindTable::assign(const QString& kind, const QStringList& extensions) {
    if (!m_kinds.contains(kind))
        m_kinds.append(kind);
    for (const QString& extension : extensions) {
        const QString key = extension.toLower();
        m_byExtension.insert(key, kind);
        m_mostParts = std::max(m_mostParts, int(key.count(u'.')) + 1);
    }
}

QString KindTable::kindOfName(const QString& name) const {
    // The dots that may start a known extension, the last m_mostParts of them, then the longest
    // of those suffixes that is known.
    qsizetype starts[8];
    int found = 0;
    const int most = std::min(m_mostParts, 8);
    for (qsizetype at = name.size() - 1; at > 0 && found < most; --at) {
        if (name.at(at) == u'.')
            starts[found++] = at + 1;
    }
    for (int i = found - 1; i >= 0; --i) {
        const auto kind = m_byExtension.constFind(name.mid(starts[i]).toLower());
        if (kind != m_byExtension.cend())
            return *kind;
    }
    return {};
}

QString KindTable::kindOfMimeType(const QString& mimeName, const QStringList& suffixes) const {
    for (const QString& suffix : suffixes) {
        const auto kind = m_byExtension.constFind(suffix.toLower());
        if (kind != m_byExtension.cend())
            return *kind;
    }
    // Programs whose type names no extension: a Linux executable.
    static const QStringList programs{QStringLiteral("application/x-executable"),
                                      QStringLiteral("application/x-pie-executable"),
                                      QStringLiteral("application/x-shellscript")};
    if (programs.contains(mimeName))
        return QStringLiteral("Programmes");
    const QString family = mimeName.section(u'/', 0, 0);
    if (family == u"image")
        return QStringLiteral("Images");
    if (family == u"video")
        return QStringLiteral("Vidéos");
    if (family == u"audio")
        return QStringLiteral("Musique");
    if (family == u"text")
        return QStringLiteral("Documents");
    return OtherKind;
}

QStringList KindTable::kinds() const {
    QStringList all = m_kinds;
    all.removeAll(OtherKind);
    all.append(OtherKind);
    return all;
}

QStringList KindTable::extensionsOf(const QString& kind) const {
    QStringList extensions;
    for (auto it = m_byExtension.cbegin(); it != m_byExtension.cend(); ++it) {
        if (it.value() == kind)
            extensions.append(it.key());
    }
    extensions.sort();
    return extensions;
}

bool KindTable::isKindFolder(const QString& name) const {
    return name.compare(OtherKind, ordalix::FileNameCase) == 0 ||
           std::any_of(m_kinds.cbegin(), m_kinds.cend(), [&](const QString& kind) {
               return name.compare(kind, ordalix::FileNameCase) == 0;
           });
}

bool IsPhotoOrVideo(const QString& name) {
    const QString extension = lastExtension(name);
    return photoExtensions().contains(extension) || videoExtensions().contains(extension);
}

bool IsVideo(const QString& name) {
    return videoExtensions().contains(lastExtension(name));
}

Companions::Companions(const QStringList& names) {
    static const QStringList photoCompanions{QStringLiteral("xmp"), QStringLiteral("aae"),
                                             QStringLiteral("thm")};
    static const QStringList videoCompanions{QStringLiteral("srt"), QStringLiteral("vtt")};
    // The photos and videos by full name and by base name ("IMG_1.jpg" and "IMG_1").
    QHash<QString, QString> leads;
    for (const QString& name : names) {
        if (!IsPhotoOrVideo(name))
            continue;
        leads.insert(compared(name), name);
        leads.insert(compared(name.left(name.lastIndexOf(u'.'))), name);
    }
    if (leads.isEmpty())
        return;
    for (const QString& name : names) {
        const QString extension = lastExtension(name);
        const bool photo = photoCompanions.contains(extension);
        if (!photo && !videoCompanions.contains(extension))
            continue;
        const auto lead = leads.constFind(compared(name.left(name.lastIndexOf(u'.'))));
        if (lead == leads.cend() || *lead == name)
            continue;
        // Subtitles go with a video only; a photo's sidecar with a photo or a video.
        if (!photo && !IsVideo(*lead))
            continue;
        m_leads.insert(name, *lead);
    }
}

QString Companions::leadOf(const QString& name) const {
    return m_leads.value(name);
}

Decider::Decider(KindTable table) : m_table(std::move(table)) {}

QString Decider::kindOf(const QString& path, bool* fromContent) {
    const QString name = path.mid(path.lastIndexOf(ordalix::PathDelim) + 1);
    const QString byName = m_table.kindOfName(name);
    if (fromContent)
        *fromContent = byName.isEmpty();
    if (!byName.isEmpty())
        return byName;
    const auto known = m_byContent.constFind(path);
    if (known != m_byContent.cend())
        return *known;
    const QString kind = kindOfContent(path);
    m_byContent.insert(path, kind);
    return kind;
}

QString Decider::kindOfContent(const QString& path) const {
    // Only a regular file is read: a named pipe would keep the run waiting for a writer. One
    // that cannot be read is Autres.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return OtherKind;
    const QByteArray head = file.read(kHeadSize);
    if (head.isEmpty())
        return OtherKind;
    static const QMimeDatabase database;
    for (const Signature& signature : kSignatures) {
        if (head.startsWith(signature.start)) {
            const QMimeType type =
                database.mimeTypeForName(QString::fromLatin1(signature.mimeName));
            return m_table.kindOfMimeType(QString::fromLatin1(signature.mimeName),
                                          type.isValid()
                                              ? type.suffixes()
                                              : QStringList{QString::fromLatin1(signature.suffix)});
        }
    }
    const QMimeType type = database.mimeTypeForData(head);
    if (!type.isValid() || type.isDefault() || type.name() == u"application/x-zerosize")
        return OtherKind;
    return m_table.kindOfMimeType(type.name(), type.suffixes());
}

} // namespace filekind
