#include "library/LibraryLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Playlists written on Windows separate folders with "\"; a Linux file name may hold one, so
// this is only the second spelling.
QString withSlashes(QString text) {
    return text.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void addPath(QStringList& candidates, const QString& path) {
    if (path.isEmpty()) return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!candidates.contains(absolute)) candidates << absolute;
}

}  // namespace

bool LibraryLocation::isFileUrl(const QString& text) {
    return text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

QString LibraryLocation::fromUrl(const QString& text, const QString& baseFolder) {
    if (text.isEmpty()) return {};
    // Players write URLs percent-encoded, but some leave spaces or non-ASCII letters as they
    // are; tolerant parsing takes both.
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) return {};
    if (url.scheme().isEmpty()) {
        if (baseFolder.isEmpty()) return {};
        url = QUrl::fromLocalFile(QDir(baseFolder).absolutePath() + QLatin1Char('/')).resolved(url);
    }
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return {};
    url.setScheme(QStringLiteral("file"));
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) url.setHost({});
    if (!url.host().isEmpty()) return {};
    return url.toLocalFile();
}

QStringList LibraryLocation::urlCandidates(const QString& url, const QString& baseFolder) {
    QStringList candidates;
    addPath(candidates, fromUrl(url, baseFolder));
    if (url.contains(QLatin1Char('\\'))) addPath(candidates, fromUrl(withSlashes(url), baseFolder));
    return candidates;
}

QStringList LibraryLocation::entryCandidates(const QString& entry, const QString& baseFolder) {
    if (isFileUrl(entry)) return urlCandidates(entry, baseFolder);
    // A stream ("http://...", "cdda://3") is no path, though a folder of that name could be.
    static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (otherScheme.match(entry).hasMatch()) return {};
    QStringList candidates;
    const auto resolve = [&](const QString& path) {
        if (path.isEmpty()) return;
        addPath(candidates, QFileInfo(path).isRelative() ? QDir(baseFolder).filePath(path) : path);
    };
    resolve(entry);
    if (entry.contains(QLatin1Char('\\'))) resolve(withSlashes(entry));
    return candidates;
}

std::optional<QString> LibraryLocation::choose(const QStringList& candidates) {
    bool folder = false;
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.isFile()) return path;
        folder = folder || info.exists();
    }
    // A name of a folder (or another thing that is no file) is no track, in any spelling.
    if (candidates.isEmpty() || folder) return std::nullopt;
    return candidates.front();
}

std::optional<QString> LibraryLocation::localUrl(const QString& url, const QString& baseFolder) {
    return choose(urlCandidates(url, baseFolder));
}

std::optional<QString> LibraryLocation::localEntry(const QString& entry,
                                                   const QString& baseFolder) {
    return choose(entryCandidates(entry, baseFolder));
}
