// What the file run and the folder run share: the start and end of a run on the window, the items
// left told once at its end, and the few path words they use.
#pragma once

#include <QString>
#include <QStringList>

#include "SortWindow.h"
#include "outil32_FILE.h"

namespace sorting {

// The folder with the delimiter at its end, once.
QString withDelimiter(const QString& folder);
// The name after the last delimiter.
QString lastComponent(const QString& path);

// The run-start step on construction, the run-end step on every way out.
class Run {
public:
    explicit Run(SortWindow& window);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

private:
    SortWindow& m_window;
};

// Items a run could not take out of the root folder, told to the user once, at the run's end,
// rather than left unnoticed: the original of a copied file that the trash refused stays in the
// root folder beside its copy, and a folder that could not be moved stays where it was.
class LeftBehind {
public:
    LeftBehind(SortWindow& window, QString text) : m_window(window), m_text(std::move(text)) {}
    void add(const QString& reason = LastFileErrorText()) {
        ++m_count;
        m_reason = reason;
    }
    void report() const;

private:
    SortWindow& m_window;
    QString m_text;
    int m_count = 0;
    QString m_reason;
};

inline const QString UnreadableNameReason =
    QStringLiteral("nom illisible (codage non valide), ou disparu pendant le rangement");
inline const QString UnreadableDateReason = QStringLiteral("date illisible");
// Whether the look that just failed at an item the listing gave found no such name (one that does
// not convert back, or one gone meanwhile): UnreadableNameReason tells it. Otherwise the volume's
// own reason (a share gone, a permission) is the one to tell.
bool ListedItemNotFound();

// The names of the files the list shows, for their companions.
QStringList listedNames(const SortWindow& window);

} // namespace sorting
