// The converter a sync uses: converts the tracks it names, in its order, on threads of its own,
// a bounded number of files ahead of the sender, through the shared ConvertedCache so that a
// track converted by an earlier sync is not converted again.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "convert/ConversionRule.h"
#include "convert/ConvertedCache.h"
#include "media/ITrackConverter.h"

class ConversionPool final : public media::ITrackConverter {
  public:
    // What a track is converted from, and into.
    struct Job {
        QString source;
        ConversionRule rule;
    };

    // The machine's cores, at least 1.
    static unsigned defaultThreads();

    // jobs is indexed as the sync's tracks; a track without a job is never asked for. cache and
    // cancelFlag (read as std::atomic_ref<int>: 1 or more cancels) must outlive the pool.
    // Starts no thread yet.
    ConversionPool(std::vector<std::optional<Job>> jobs, ConvertedCache& cache,
                   const int& cancelFlag, unsigned threads = defaultThreads());
    // Stops the conversions under way (their temporaries are removed), joins every thread and
    // unpins every file still held. Returns within about a second.
    ~ConversionPool();
    ConversionPool(const ConversionPool&) = delete;
    ConversionPool& operator=(const ConversionPool&) = delete;

    // As ITrackConverter says, from the sync's one thread. Each throws media::CMediaException
    // for a track that has no job.
    std::string existing(std::size_t track) override;
    // The cached file's size, else the duration times the bitrate with room for headers and art.
    uint64_t expectedSize(std::size_t track) override;
    // Starts the threads; at most twice as many files as threads are made ahead of the track the
    // sender holds. Only the first call counts.
    void start(std::vector<std::size_t> order) override;
    // Also throws media::CMediaException for a track that start's order did not name.
    Ready take(std::size_t track) override;
    void release(std::size_t track) override;

    // How many files this pool converted (cache hits are not counted). Any thread.
    int converted() const { return conversions.load(); }

  private:
    enum class State { Waiting, Working, Done };
    struct Track {
        State state = State::Waiting;
        QString location;  // pinned in the cache while set
        QString error;
        bool released = false;
    };

    const Job& jobOf(std::size_t track) const;
    void work();
    // Converts, or finds in the cache, one job's file; outside the lock.
    Track make(const Job& job);
    bool stopped() const;

    std::vector<std::optional<Job>> jobs;
    ConvertedCache& cache;
    const int& cancelFlag;
    const unsigned threadCount;
    std::atomic<int> conversions{0};
    // Set by the destructor; the conversions under way read it as a second cancel flag.
    int stopping = 0;

    std::mutex mutex;
    std::condition_variable changed;
    // Under mutex:
    std::vector<Track> tracks;
    std::vector<std::size_t> order;
    std::vector<std::size_t> positionOf;  // a track's position in order, or npos
    std::size_t next = 0;                 // the position the next free thread takes
    std::size_t sender = 0;               // the position of the track the sender holds
    std::vector<QString> missing;         // per track: the missing-encoder message, if any

    std::vector<std::jthread> workers;  // last: joined before the state above goes
};
