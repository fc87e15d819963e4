/*
 * Parses XSPF with pugixml and walks playlist, trackList and track by local element name, so a
 * namespace prefix does not matter. For each track, every <location> adds its candidate paths from
 * LibraryLocation::urlCandidates in document order. LibraryLocation::choose then picks one of
 * them, and title, creator and album fill the item's text. Every track element makes an item, even
 * one with no usable location.
 */
#include "library/XspfPlaylist.h"

#include <cstring>
#include <pugixml.hpp>

#include "library/LibraryLocation.h"

namespace {

// Whether an element is called name, whatever namespace prefix it carries: pugixml does not
// process namespaces, and writers declare the XSPF one as the default, with a prefix, or not
// at all.
bool isCalled(const pugi::xml_node& node, const char* name) {
    // Text, comment and other non-element nodes never match.
    if (node.type() != pugi::node_element) return false;
    const char* full = node.name();
    // The last colon splits off the prefix, so "xspf:track" and "track" both match "track".
    const char* colon = std::strrchr(full, ':');
    return std::strcmp(colon ? colon + 1 : full, name) == 0;
}

// Gives the first matching child only, or an empty node, which tests false.
pugi::xml_node childCalled(const pugi::xml_node& parent, const char* name) {
    for (const pugi::xml_node& child : parent.children()) {
        if (isCalled(child, name)) return child;
    }
    return {};
}

// An empty node gives an empty string.
QString textOf(const pugi::xml_node& node) {
    return QString::fromUtf8(node.text().get()).trimmed();
}

}  // namespace

std::optional<std::vector<LibraryItem>> XspfPlaylist::parse(const QByteArray& bytes,
                                                            const QString& baseFolder,
                                                            QString& error) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!parsed) {
        error = QStringLiteral("not XML (%1 at byte %2)")
                    .arg(QString::fromUtf8(parsed.description()))
                    .arg(parsed.offset);
        return std::nullopt;
    }
    // The document's first element; when there is none, the checks below fail.
    const pugi::xml_node root = document.document_element();
    const pugi::xml_node trackList = childCalled(root, "trackList");
    if (!isCalled(root, "playlist") || !trackList) {
        error = QStringLiteral("not an XSPF playlist (no playlist element with a trackList)");
        return std::nullopt;
    }
    std::vector<LibraryItem> items;
    // Children that are not track elements, such as whitespace or extensions, are skipped.
    for (const pugi::xml_node& track : trackList.children()) {
        if (!isCalled(track, "track")) continue;
        LibraryItem item;
        QStringList candidates;
        // Each location appends its candidates in order, while a repeated title, creator or album
        // replaces the earlier value.
        for (const pugi::xml_node& field : track.children()) {
            if (isCalled(field, "location")) {
                candidates << LibraryLocation::urlCandidates(textOf(field), baseFolder);
            } else if (isCalled(field, "title")) {
                item.title = textOf(field);
            } else if (isCalled(field, "creator")) {
                item.artist = textOf(field);
            } else if (isCalled(field, "album")) {
                item.album = textOf(field);
            }
        }
        item.location = LibraryLocation::choose(candidates);
        items.push_back(std::move(item));
    }
    return items;
}
