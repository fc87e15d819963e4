/*
 * Decides, command by command, whether the armed fault fires and how the serving thread then
 * behaves. arm replaces the plan under the mutex from any thread. onCommand copies a firing plan
 * out under that lock. It returns the plan for faults that answer in the command's place, or
 * records its kind and byte count in kept and keptBytes. The query methods read kept at their
 * points in the handling until the next onCommand resets it. slowRate is atomic so that arm can
 * end a throttle pace is running.
 */
#include "FaultInjector.h"

#include <algorithm>
#include <iostream>
#include <utility>

FaultInjector::FaultInjector(FaultPlan plan) : armed(std::move(plan)) {}

void FaultInjector::arm(const FaultPlan& plan) {
    const std::lock_guard<std::mutex> lock(mutex);
    armed = plan;
    // Zeroing the rate makes a running pace loop return at its next check.
    slowRate = 0;
}

std::optional<FaultPlan> FaultInjector::onCommand(const std::string& command) {
    // Reset before anything else, so that the questions for this command never see the previous
    // command's fault, even when nothing fires now.
    kept = FaultPlan::Kind::None;
    FaultPlan fired;
    {
        // Copied under the lock: arm may re-arm from another thread at any time.
        const std::lock_guard<std::mutex> lock(mutex);
        if (armed.fires(command)) {
            fired = armed;
            // Published under the same lock arm takes, so a later arm always wins over this store.
            if (fired.kind == FaultPlan::Kind::Slow) slowRate = fired.bytes;
        }
    }
    if (fired.kind == FaultPlan::Kind::None) return std::nullopt;
    std::cerr << "quillory-device: injecting fault on " << command << "\n";
    switch (fired.kind) {
        case FaultPlan::Kind::Refuse:
        case FaultPlan::Kind::Garbage:
        case FaultPlan::Kind::NoResponse:
        case FaultPlan::Kind::OtherResponse:
        case FaultPlan::Kind::Close:
        case FaultPlan::Kind::Stall:
            return fired;
        // Faults that change how the command ends are only recorded here; nullopt lets normal
        // handling go on and consult them.
        default:
            kept = fired.kind;
            keptBytes = fired.bytes;
            return std::nullopt;
    }
}

bool FaultInjector::closeAfterReply() const {
    return kept == FaultPlan::Kind::CloseAfterReply;
}

uint64_t FaultInjector::bytesToTake(uint64_t size) const {
    if (kept != FaultPlan::Kind::CloseAfterBytes) return size;
    // E.g. a 5000-byte file with keptBytes 1000 takes 1000 bytes.
    return std::min<uint64_t>(size, static_cast<uint64_t>(keptBytes));
}

bool FaultInjector::closeBeforeSecondReply() const {
    return kept == FaultPlan::Kind::CloseBeforeSecondReply;
}

bool FaultInjector::dropWithOtherResponse() const {
    return kept == FaultPlan::Kind::OtherSecondResponse;
}

bool FaultInjector::closeAfterStoring() const {
    return kept == FaultPlan::Kind::StoreThenClose;
}

void FaultInjector::pace(const ClientConnection& client,
                         ClientConnection::Clock::time_point started, uint64_t taken) const {
    if (kept != FaultPlan::Kind::Slow) return;
    // The rate is read again every few milliseconds: arm() may end the throttle half-way, even
    // in the middle of one long pause.
    for (;;) {
        const int64_t rate = slowRate.load();
        if (rate <= 0) return;
        // E.g. 200000 bytes taken at 100000 bytes per second are due 2 s after started; at 1.5 s
        // this sleeps 50 ms and checks again.
        const auto due = started + std::chrono::duration_cast<ClientConnection::Clock::duration>(
                                       std::chrono::duration<double>(static_cast<double>(taken) /
                                                                     static_cast<double>(rate)));
        const auto now = ClientConnection::Clock::now();
        if (now >= due) return;
        // A false return from pauseUntil ends pacing at once.
        if (!client.pauseUntil(std::min(due, now + std::chrono::milliseconds(50)))) return;
    }
}
