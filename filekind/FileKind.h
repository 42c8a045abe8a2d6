// The kind of a file and the folder it is sorted into: Images, Vidéos, Musique, Documents,
// Archives, Programmes, or Autres, from its name's extension, else from its content.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace filekind {

inline const QString OtherKind = QStringLiteral("Autres");

// Extensions (lower case, without the dot, "tar.gz" included) and the kind folder of each.
class KindTable {
public:
    // The kinds the program knows of itself.
    static KindTable builtIn();

    // Gives `extensions` to `kind`, over whatever kind had them.
    void assign(const QString& kind, const QStringList& extensions);

    // The kind of a name by its extension, the longest known suffix winning ("a.tar.gz" is an
    // archive), without regard to case; empty when no suffix is known. A leading dot starts no
    // extension: ".bashrc" has none.
    QString kindOfName(const QString& name) const;
    // The kind of a content type's usual extensions, then of its family (image/, video/, audio/,
    // text/); Autres for the rest.
    QString kindOfMimeType(const QString& mimeName, const QStringList& suffixes) const;
    // The kind folders, the built-in ones first, Autres last.
    QStringList kinds() const;
    // The extensions of a kind, sorted.
    QStringList extensionsOf(const QString& kind) const;
    // A folder name the table sorts into.
    bool isKindFolder(const QString& name) const;

private:
    QHash<QString, QString> m_byExtension;
    QStringList m_kinds;
    int m_mostParts = 1; // the most dot-separated parts in a known extension
};

// A photo or a video, whose companions (.xmp, .aae, .thm; .srt, .vtt beside a video) go where
// it goes; by the built-in extensions, whatever folder the settings give them.
bool IsPhotoOrVideo(const QString& name);
bool IsVideo(const QString& name);
// The photo or video a companion goes with, among the names of one folder: "IMG_1.xmp" and
// "IMG_1.jpg.xmp" go with "IMG_1.jpg", names compared as the system compares them. Empty for a
// name that is no companion or has no lead.
class Companions {
public:
    explicit Companions(const QStringList& names);
    QString leadOf(const QString& name) const;

private:
    QHash<QString, QString> m_leads; // companion name -> lead name
};

// Decides the kinds of one run's files: by name, and by content for unknown extensions, each
// file's content read once.
class Decider {
public:
    explicit Decider(KindTable table);
    // `path`'s kind; `fromContent`, when given, tells whether its content decided.
    QString kindOf(const QString& path, bool* fromContent = nullptr);
    const KindTable& table() const { return m_table; }

private:
    QString kindOfContent(const QString& path) const;

    KindTable m_table;
    QHash<QString, QString> m_byContent; // path -> kind, for the files whose content was read
};

} // namespace filekind
