// Turns the locations that music players write into paths of files on this computer: file URLs
// (with or without the "localhost" host), absolute paths, paths relative to the file that names
// them, and paths written on Windows with "\" between folders. A file that does not exist keeps
// its path (a music drive not mounted): whether it may be synced is the engine's decision.
// Plain functions; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class LibraryLocation {
  public:
    // A URL as a local path: "file:///a%20b.mp3" and "file://localhost/a%20b.mp3" (any case of
    // "localhost": this machine) give "/a b.mp3"; a reference without a scheme is resolved
    // against baseFolder. "" for other schemes (streams) and other hosts.
    static QString fromUrl(const QString& url, const QString& baseFolder = QString());

    // The absolute paths a URL (see fromUrl) may name: as written, then, when it holds a "\",
    // with "\" read as the folder separator. Empty for streams and other hosts.
    static QStringList urlCandidates(const QString& url, const QString& baseFolder);
    // The same for a playlist entry: a file URL, an absolute path or a path relative to
    // baseFolder. Empty for a URL of another scheme.
    static QStringList entryCandidates(const QString& entry, const QString& baseFolder);
    // The first candidate that is a file; when none is, the first candidate (the library's
    // own spelling) unless one of them exists as something else (a folder). Absent without
    // candidates.
    static std::optional<QString> choose(const QStringList& candidates);

    // choose(urlCandidates(url, baseFolder)).
    static std::optional<QString> localUrl(const QString& url, const QString& baseFolder);
    // choose(entryCandidates(entry, baseFolder)).
    static std::optional<QString> localEntry(const QString& entry, const QString& baseFolder);

    // Whether text starts with "file:" in any case.
    static bool isFileUrl(const QString& text);
};
