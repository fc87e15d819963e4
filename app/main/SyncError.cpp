/*
 * Maps each engine error kind to fixed words and to whether trying again may help. Each switch
 * names every kind, and Unexpected, or any value not listed, falls to the line after it. of()
 * keeps the engine's message as given, and title() and explanation() never read it.
 */
#include "main/SyncError.h"

SyncError SyncError::of(const media::CMediaException& error) {
    // Only the kind and the message are taken from the exception.
    return {error.kind(), QString::fromStdString(error.message)};
}

QString SyncError::code() const {
    return QString::fromLatin1(media::CMediaException::codeOf(kind));
}

QString SyncError::title() const {
    switch (kind) {
        case media::ErrorKind::Unexpected:
            // Unexpected breaks to the fallback after the switch, which any value not listed also
            // reaches.
            break;
        case media::ErrorKind::Cache:
            return QStringLiteral("The sync cache cannot be used");
        case media::ErrorKind::Connect:
            return QStringLiteral("Cannot reach the device");
        case media::ErrorKind::Disconnect:
            return QStringLiteral("The connection to the device broke off");
        case media::ErrorKind::Refused:
            return QStringLiteral("The device app refused the sync");
        case media::ErrorKind::Communication:
            return QStringLiteral("The device app's answer was not understood");
        case media::ErrorKind::Cancelled:
            return QStringLiteral("The sync was stopped");
        case media::ErrorKind::MissingMusic:
            return QStringLiteral("The music files are missing");
        case media::ErrorKind::DeviceBusy:
            return QStringLiteral("Another sync to this device is running");
        case media::ErrorKind::NeedsPairing:
            return QStringLiteral("This device needs pairing");
        case media::ErrorKind::Downgrade:
            return QStringLiteral("The device answered without its pairing");
    }
    return QStringLiteral("The sync stopped on an unexpected error");
}

QString SyncError::explanation() const {
    // The engine's message names only what happened on the socket or in the cache; these name
    // what the user can do.
    switch (kind) {
        // Unexpected shares the fallback after the switch, which sends the user to the log.
        case media::ErrorKind::Unexpected:
            break;
        case media::ErrorKind::Cache:
            // Each clause starts in lower case, so it can follow other words.
            return QStringLiteral("the sync cache in ~/quillory could not be read or written");
        case media::ErrorKind::Connect:
            return QStringLiteral("is the app open on the phone, and on the same Wi-Fi?");
        case media::ErrorKind::Disconnect:
            return QStringLiteral(
                "the connection to the device broke off; the next sync sends what is missing");
        case media::ErrorKind::Refused:
            return QStringLiteral(
                "the device app refused the request; check its screen and free space");
        case media::ErrorKind::Communication:
            return QStringLiteral(
                "the device app's answer could not be understood; is it up to date?");
        case media::ErrorKind::Cancelled:
            return QStringLiteral("the sync was cancelled; the next sync sends what is missing");
        case media::ErrorKind::MissingMusic:
            return QStringLiteral(
                "the music files are not where the library says; connect the music drive or "
                "choose the music folder, then sync again. Nothing on the device was changed");
        case media::ErrorKind::DeviceBusy:
            return QStringLiteral(
                "another sync to this device is running; wait for it to finish, then sync again");
        case media::ErrorKind::NeedsPairing:
            return QStringLiteral(
                "this device serves only computers paired with it; pair with the code it shows "
                "(quillory-sync --pair CODE, or the code field when connecting). Nothing was sent");
        case media::ErrorKind::Downgrade:
            return QStringLiteral(
                "this computer is paired with that device, but it answered as an open device: "
                "another machine may be posing as it. Nothing was sent; check the device");
    }
    return QStringLiteral("the sync stopped on an unexpected error; the log says more");
}

bool SyncError::retryHelps() const {
    // True where the cause lies outside the program: network, device, drive or another sync.
    // Communication, Cancelled, NeedsPairing, Downgrade and Unexpected give false, as does any
    // value not listed, through the return after the switch.
    switch (kind) {
        case media::ErrorKind::Cache:
        case media::ErrorKind::Connect:
        case media::ErrorKind::Disconnect:
        case media::ErrorKind::Refused:
        case media::ErrorKind::MissingMusic:
        case media::ErrorKind::DeviceBusy:
            return true;
        case media::ErrorKind::Unexpected:
        case media::ErrorKind::Communication:
        case media::ErrorKind::Cancelled:
        case media::ErrorKind::NeedsPairing:
        case media::ErrorKind::Downgrade:
            break;
    }
    return false;
}
