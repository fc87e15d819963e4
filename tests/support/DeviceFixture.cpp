#include "support/DeviceFixture.h"

namespace testsupport {

DeviceFixture::DeviceFixture(DeviceOptions options, Setup setup) {
    options.root = setup.root.empty() ? dir.file("device") : setup.root;
    options.listenAddress = "127.0.0.1";
    options.port = 0;
    options.announceInterval = 0;
    options.pairing = setup.pairing;
    if (options.commandLog.empty()) options.commandLog = dir.file("commands.log");
    server = std::make_unique<DeviceServer>(options);
    portNumber = server->listen();
    thread = std::thread([this] { server->run(); });
}

DeviceFixture::~DeviceFixture() {
    server->stop();
    thread.join();
}

std::string DeviceFixture::commandLog() const {
    return readFile(server->settings().commandLog);
}

std::size_t DeviceFixture::countCommands(const std::string& log, const std::string& name) {
    // The server logs each command as the engine formats it: one JSON object a line.
    const std::string needle = "\"command\" : \"" + name + "\"";
    std::size_t count = 0;
    for (std::size_t at = log.find(needle); at != std::string::npos;
         at = log.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

std::map<std::string, std::string> DeviceFixture::tree() const {
    return treeOf(root());
}

std::map<std::string, std::string> DeviceFixture::treeOf(const std::filesystem::path& folder) {
    // The server may be at work while a test looks (a folder removed as its last file goes):
    // a walk that loses its way is started again.
    std::map<std::string, std::string> files;
    for (int attempt = 0; attempt < 20; ++attempt) {
        files.clear();
        std::error_code error;
        std::filesystem::recursive_directory_iterator walk(folder, error);
        for (; !error && walk != std::filesystem::recursive_directory_iterator();
             walk.increment(error)) {
            std::error_code kind;
            // The server's identity and pairings are its own, not what clients sent.
            if (walk.depth() == 0 && walk->path().filename() == DeviceStore::kStateFolder) {
                walk.disable_recursion_pending();
                continue;
            }
            if (walk->is_regular_file(kind)) {
                files[walk->path().lexically_relative(folder).string()] =
                    readFile(walk->path().string());
            }
        }
        if (!error) break;
    }
    return files;
}

}  // namespace testsupport
