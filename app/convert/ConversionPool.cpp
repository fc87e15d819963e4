/*
 * Converts the tracks of a sync ahead of the sender on worker threads that share a converted-file
 * cache. start fixes the order and spawns the workers. Each worker claims the next position,
 * converts outside the lock and stores a location or an error in that track's slot. take waits
 * until a track is done and moves the sender position up, and release unpins its file and moves
 * the sender past it. Workers stay at most twice the thread count ahead of the sender; every wait
 * polls in 100 ms steps because the cancel flag is never signalled.
 */
#include "convert/ConversionPool.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <map>

#include "convert/AudioConverter.h"
#include "convert/CancelFlag.h"
#include "convert/SourceFacts.h"
#include "media/CMediaException.h"

namespace {

// How often waiting threads look at the cancel flag, which nobody signals.
constexpr std::chrono::milliseconds kPollStep{100};
// Room for the container's pages and headers, and for embedded art, in an estimate.
constexpr double kContainerShare = 0.02;
// 64 KiB added to every estimate.
constexpr uint64_t kHeadersAndArt = 64 * 1024;
// Marks a track that start was not given.
constexpr std::size_t kNowhere = std::size_t(-1);

}  // namespace

unsigned ConversionPool::defaultThreads() {
    // hardware_concurrency may report 0, which becomes one thread.
    return std::max(1U, std::thread::hardware_concurrency());
}

// A thread count of 0 becomes 1; tracks, positionOf and missing are indexed by track number, one
// entry per job.
ConversionPool::ConversionPool(std::vector<std::optional<Job>> jobs, ConvertedCache& cache,
                               const int& cancelFlag, unsigned threads)
    : jobs(std::move(jobs)),
      cache(cache),
      cancelFlag(cancelFlag),
      threadCount(std::max(1U, threads)),
      tracks(this->jobs.size()),
      positionOf(this->jobs.size(), kNowhere),
      missing(this->jobs.size()) {}

ConversionPool::~ConversionPool() {
    {
        const std::lock_guard lock(mutex);
        // Stored through atomic_ref because converters read stopping without the mutex; the notify
        // wakes workers waiting for the sender.
        std::atomic_ref<int>(stopping).store(1, std::memory_order_relaxed);
    }
    changed.notify_all();
    workers.clear();
    for (const Track& track : tracks) {
        // Unpins the files that were handed out but never released.
        if (!track.location.isEmpty()) cache.unpin(track.location);
    }
}

bool ConversionPool::stopped() const {
    return cancelflag::isSet(cancelFlag) || cancelflag::isSet(stopping);
}

const ConversionPool::Job& ConversionPool::jobOf(std::size_t track) const {
    // Out-of-range tracks and tracks without a job both throw.
    if (track >= jobs.size() || !jobs[track]) {
        throw media::CMediaException("track " + std::to_string(track) + " has nothing to convert");
    }
    return *jobs[track];
}

std::string ConversionPool::existing(std::size_t track) {
    const Job& job = jobOf(track);
    return cache.lookup(job.source, job.rule).toStdString();
}

uint64_t ConversionPool::expectedSize(std::size_t track) {
    const Job& job = jobOf(track);
    if (const QString path = cache.lookup(job.source, job.rule); !path.isEmpty()) {
        const QFileInfo info(path);
        if (info.exists()) return uint64_t(info.size());
    }
    const SourceFacts facts = SourceFacts::of(job.source);
    // Milliseconds times kbit/s over 8 gives bytes: 200000 ms at 128 kbps is 3200000, times 1.02
    // is 3264000, plus 65536 is 3329536.
    const double audio = double(facts.durationMs) * job.rule.kbps / 8.0;
    return uint64_t(audio * (1.0 + kContainerShare)) + kHeadersAndArt;
}

void ConversionPool::start(std::vector<std::size_t> wanted) {
    const std::lock_guard lock(mutex);
    // Only the first call starts anything.
    if (!workers.empty() || !order.empty()) return;
    // Asked once per rule: the registry does not change during a sync.
    std::map<QString, QString> missingOf;
    for (std::size_t track : wanted) {
        const Job& job = jobOf(track);
        // try_emplace inserts an empty entry only for a new rule id, which is then filled once.
        const auto [known, added] = missingOf.try_emplace(job.rule.id());
        if (added) known->second = AudioConverter::missingElements(job.rule);
        missing[track] = known->second;
    }
    order = std::move(wanted);
    for (std::size_t position = 0; position < order.size(); ++position) {
        positionOf[order[position]] = position;
    }
    // Never more workers than tracks to convert.
    const std::size_t count = std::min<std::size_t>(threadCount, order.size());
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back([this] { work(); });
}

ConversionPool::Ready ConversionPool::take(std::size_t track) {
    jobOf(track);
    std::unique_lock lock(mutex);
    if (positionOf[track] == kNowhere) {
        throw media::CMediaException("track " + std::to_string(track) +
                                     " was not named when the conversions started");
    }
    // A track whose elements are missing throws that message instead of waiting.
    if (!missing[track].isEmpty()) throw media::CMediaException(missing[track].toStdString());
    // Raising the sender lets workers waiting on the lead move on.
    if (positionOf[track] > sender) {
        sender = positionOf[track];
        changed.notify_all();
    }
    // The flag first: a conversion that a cancel stopped is done without a file or an error.
    while (!cancelflag::isSet(cancelFlag)) {
        if (tracks[track].state == State::Done) {
            const Track& done = tracks[track];
            return {done.location.toStdString(), done.error.toStdString()};
        }
        changed.wait_for(lock, kPollStep);
    }
    throw media::CCancelException("the sync was cancelled");
}

void ConversionPool::release(std::size_t track) {
    jobOf(track);
    {
        const std::lock_guard lock(mutex);
        Track& released = tracks[track];
        released.released = true;
        if (!released.location.isEmpty()) {
            cache.unpin(released.location);
            released.location.clear();
        }
        // Releasing a track moves the sender past it even if it was never taken.
        if (positionOf[track] != kNowhere) sender = std::max(sender, positionOf[track] + 1);
    }
    changed.notify_all();
}

void ConversionPool::work() {
    // With 4 threads and the sender at 3, workers claim positions up to 10 and wait at 11.
    const std::size_t ahead = std::size_t(2) * threadCount;
    std::unique_lock lock(mutex);
    for (;;) {
        while (!stopped() && next < order.size() && next >= sender + ahead) {
            changed.wait_for(lock, kPollStep);
        }
        if (stopped() || next >= order.size()) return;
        const std::size_t track = order[next++];
        tracks[track].state = State::Working;
        // Copied so the conversion runs without the lock.
        const Job job = *jobs[track];
        const bool skip = !missing[track].isEmpty();

        lock.unlock();
        // A skipped track ends Done with neither a location nor an error; take throws for it
        // before waiting.
        Track made = skip ? Track{} : make(job);
        lock.lock();

        Track& slot = tracks[track];
        // Released before it was made: the sender passed it by, so it need not stay pinned.
        if (slot.released && !made.location.isEmpty()) {
            cache.unpin(made.location);
            made.location.clear();
        }
        slot.location = made.location;
        slot.error = made.error;
        slot.state = State::Done;
        changed.notify_all();
    }
}

ConversionPool::Track ConversionPool::make(const Job& job) {
    Track made;
    // A cached file counts only once it is pinned; otherwise it is converted again.
    if (const QString hit = cache.lookup(job.source, job.rule); !hit.isEmpty() && cache.pin(hit)) {
        made.location = hit;
        return made;
    }
    const QString target = cache.pathFor(job.source, job.rule);
    if (target.isEmpty()) {
        made.error = QStringLiteral("cannot decode %1: cannot read the file").arg(job.source);
        return made;
    }
    const AudioConverter converter(job.rule, cancelFlag, &stopping);
    const AudioConverter::Result result = converter.convert(job.source, target);
    // A cancelled conversion leaves both location and error empty.
    if (result.outcome == AudioConverter::Outcome::Failed) {
        made.error = result.error;
    } else if (result.outcome == AudioConverter::Outcome::Converted) {
        ++conversions;
        // Pinned before it is admitted; a failed pin is reported as the file having been removed.
        if (cache.pin(target)) {
            cache.admit(target);
            made.location = target;
        } else {
            made.error = QStringLiteral(
                             "cannot convert %1: its converted file was removed while "
                             "it was made")
                             .arg(job.source);
        }
    }
    return made;
}
