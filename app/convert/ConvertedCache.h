// The folder of converted track files that syncs share, so that a track is converted once for
// as long as its source and rule stay the same. A file's name is a digest of the source's path,
// size and modification time and of the rule's id, so a changed source or rule is simply another
// file. Bounded in bytes: the least recently used files go first, never one pinned by a running
// sync (of this process or another: a pin is a shared flock on the file). Several processes may
// share the folder; a file that vanishes under one is a miss, never an error.
// Every member may be called from any thread.
#pragma once

#include <QHash>
#include <QString>
#include <mutex>

#include "convert/ConversionRule.h"

class ConvertedCache {
  public:
    // What the program allows the folder when the user chose nothing else.
    static constexpr qint64 kDefaultMaxBytes = qint64(4) << 30;

    // $XDG_CACHE_HOME/quillory/converted.
    static QString defaultFolder();

    // Uses folder, made (with its parents) or narrowed to mode 0700: converted files are the
    // user's music. Leftover temporaries of conversions that died long ago are removed. Never
    // throws: a folder that cannot be made shows as conversions that cannot be written.
    explicit ConvertedCache(qint64 maxBytes, const QString& folder = defaultFolder());
    // Lets go of every pin still held.
    ~ConvertedCache();
    ConvertedCache(const ConvertedCache&) = delete;
    ConvertedCache& operator=(const ConvertedCache&) = delete;

    const QString& folder() const { return root; }
    qint64 maxBytes() const { return bound; }

    // Where the converted file of source under rule belongs, whether it is there or not. Empty
    // when source cannot be read, or the rule is Off.
    QString pathFor(const QString& source, const ConversionRule& rule) const;
    // pathFor(source, rule) when that file is there, marked as just used; else empty.
    QString lookup(const QString& source, const ConversionRule& rule);
    // Keeps the cached file at path from eviction, by this process or another, until unpin;
    // pins nest. Marks it as just used. False when the file is not there (any more).
    bool pin(const QString& path);
    void unpin(const QString& path);
    // A converted file was just placed at path: removes the least recently used other files
    // until the folder is within its bound or only pinned files are left.
    void admit(const QString& path);

  private:
    struct Pin {
        int fd = -1;
        int count = 0;
    };

    QString root;
    qint64 bound;
    std::mutex mutex;
    QHash<QString, Pin> pins;  // under mutex
};
