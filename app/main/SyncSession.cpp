#include "main/SyncSession.h"

#include <utility>

#include "environment/Environment.h"
#include "environment/PairingFolder.h"
#include "library/LibraryLocator.h"
#include "library/MusicLibrary.h"
#include "library/MusicProvider.h"
#include "link/WifiTransfer.h"
#include "main/ConversionSettings.h"
#include "main/SyncInvoker.h"
#include "main/SyncSettings.h"

SyncSession::SyncSession(QObject* parent) : QObject(parent) {}

SyncSession::~SyncSession() {
    cancel();
    // Joined here, while the session is whole: the thread may still post to it.
    if (worker.joinable()) worker.join();
}

bool SyncSession::cancelled() {
    return std::atomic_ref<int>(cancelFlag).load(std::memory_order_relaxed) >= 1;
}

void SyncSession::cancel() {
    std::atomic_ref<int>(cancelFlag).store(1, std::memory_order_relaxed);
    State held = State::Held;
    state.compare_exchange_strong(held, State::Ended);
}

void SyncSession::runThread(void (SyncSession::*step)()) {
    // The previous step's thread has posted its result and ends by itself.
    if (worker.joinable()) worker.join();
    worker = std::jthread([this, step] { (this->*step)(); });
}

void SyncSession::start(Request given) {
    if (state != State::Idle) return;
    request = std::move(given);
    // The settings are read here, on the owner's thread, where the program writes them.
    if (!pipelining) pipelining = SyncSettings::pipelining();
    if (!resendArt) resendArt = SyncSettings::resendArt();
    state = State::Reading;
    runThread(&SyncSession::read);
}

void SyncSession::read() {
    // The library is read once, here, and checked before anything reaches the device: it may
    // have gone (an unplugged drive) or changed since the window read it.
    QString path = request.library;
    QString error;
    if (path.isEmpty()) {
        library = MusicProvider::openLocated(&path, &error);
    } else {
        library = MusicLibrary::open(
            path, error,
            request.musicFolder.isEmpty() ? LibraryLocator::musicFolder() : request.musicFolder);
    }
    const LibraryGuard::Reading reading = LibraryGuard::readingOf(path, library.get(), error);
    // Decided on the owner's thread, so that a cancel made there before this step's result is
    // taken is always seen.
    QMetaObject::invokeMethod(
        this, [this, reading] { decide(reading); }, Qt::QueuedConnection);
}

void SyncSession::decide(const LibraryGuard::Reading& reading) {
    emit libraryRead(reading);
    if (cancelled()) {
        SyncResult stopped;
        stopped.error = SyncError{media::ErrorKind::Cancelled,
                                  QStringLiteral("cancelled before anything was sent")};
        finish(stopped);
        return;
    }
    const LibraryGuard::Decision decision =
        request.everyPlaylist
            ? LibraryGuard::beforeSyncOfAll(reading)
            : LibraryGuard::beforeSync(reading, request.playlists, request.confirmedMissing);
    if (request.everyPlaylist) {
        // A library may hold two playlists of one name: the device gets one.
        request.playlists = reading.names;
        request.playlists.removeDuplicates();
    }
    if (decision.verdict == LibraryGuard::Verdict::Go) {
        state = State::Sending;
        runThread(&SyncSession::send);
        return;
    }
    if (decision.verdict == LibraryGuard::Verdict::Confirm) {
        state = State::Held;
    } else {
        library.reset();
        state = State::Ended;
    }
    emit heldBack(decision, reading);
}

void SyncSession::proceed() {
    State held = State::Held;
    if (!state.compare_exchange_strong(held, State::Sending)) return;
    // With the library as read when the question was asked: the names the user agreed to lose
    // are the ones named then.
    runThread(&SyncSession::send);
}

void SyncSession::send() {
    const auto post = [this](auto step) {
        QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
    };
    if (describeDevice) {
        // The caller was given an address only and shows the device's name before syncing, or
        // shows whether the device still answers.
        WifiTransfer probe(&cancelFlag);
        probe.setHost(request.device.getHost());
        probe.setPort(std::to_string(request.device.getPort()));
        probe.setPairingFolder(PairingFolder::path().toStdString());
        try {
            probe.init();
            ServerConnectInfo described = probe.getServerVersionInfo();
            described.setAddress(request.device.getHost(), request.device.getPort());
            probe.free();
            request.device = described;
            post([this, described] { emit deviceDescribed(described); });
        } catch (const media::CMediaException& error) {
            SyncResult failed;
            failed.error = SyncError::of(error);
            library.reset();
            post([this, failed] { finish(failed); });
            return;
        }
    }
    if (keepChoices && !dryRun && !request.device.getDeviceId().empty()) {
        if (conversion) ConversionSettings::setRule(request.device, *conversion);
        if (artSize) ConversionSettings::setArtSize(request.device, *artSize);
    }
    QList<QStringList> entries;
    QList<LibraryTrack> tracks =
        MusicProvider::getMusicMediaFiles(
            library.get(), request.playlists,
            MusicProvider::trackCacheFile(Environment::sharedEnv().workingDir()), &entries,
            artSize.value_or(ConversionSettings::artSize(request.device)))
            .value_or(QList<LibraryTrack>());
    // The records are all the sync needs from here: a large library is not held twice.
    library.reset();

    SyncInvoker invoker(cancelFlag);
    invoker.setPipelining(pipelining.value_or(true));
    invoker.setResendArt(resendArt.value_or(false));
    invoker.setDryRun(dryRun);
    invoker.setForgetDevice(forgetDevice);
    invoker.setConversion(conversion.value_or(ConversionSettings::rule(request.device)),
                          ConversionSettings::cacheBytes());
    invoker.setFilesProgress([this, &post](const SyncStatusCallback::Files& files) {
        post([this, files] { emit filesProgress(files); });
    });
    const SyncResult result =
        invoker.sync(request.device, request.playlists, std::move(tracks), entries,
                     [this, &post](int percent, const QString& message) {
                         post([this, percent, message] { emit progress(percent, message); });
                     });
    post([this, result] { finish(result); });
}

void SyncSession::finish(const SyncResult& result) {
    state = State::Ended;
    emit finished(result);
}
