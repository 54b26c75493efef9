// The identity cache: three lines (name, vendor, model), written through a temporary file that
// is renamed over the cache, read back only when every line is a short printable text.
#include "sane/identity_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace lumascan::sane {

namespace {

// Caps the name, vendor and model at 64 bytes each; a line of 65 bytes is refused both when
// loading and when storing.
constexpr std::size_t kLongestText = 64;

// The cast to unsigned char makes bytes of 0x80 and above count as large, so UTF-8 text passes,
// while control bytes below 0x20 and DEL fail.
bool Plausible(const std::string& text) {
    if (text.empty() || text.size() > kLongestText) {
        return false;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string CacheFolder() {
    // Only absolute paths count: a relative XDG_CACHE_HOME falls through to HOME, and the empty
    // result turns off both load and store.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
        return std::string(cache) + "/lumascan";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache/lumascan";
    }
    return {};
}

}  // namespace

std::string IdentityCachePath() {
    const std::string folder = CacheFolder();
    return folder.empty() ? std::string() : folder + "/scanner";
}

std::optional<ListedIdentity> LoadListedIdentity() {
    const std::string path = IdentityCachePath();
    if (path.empty()) {
        return std::nullopt;
    }
    std::ifstream file(path);
    ListedIdentity identity;
    // getline drops the newline, so a missing file or one with fewer than three lines fails here;
    // a trailing carriage return fails Plausible, being 0x0D.
    if (!std::getline(file, identity.name) || !std::getline(file, identity.vendor) ||
        !std::getline(file, identity.model) || !Plausible(identity.name) ||
        !Plausible(identity.vendor) || !Plausible(identity.model)) {
        return std::nullopt;
    }
    return identity;
}

void StoreListedIdentity(const ListedIdentity& identity) {
    const std::string path = IdentityCachePath();
    if (path.empty() || !Plausible(identity.name) || !Plausible(identity.vendor) ||
        !Plausible(identity.model)) {
        return;
    }
    // An unchanged identity is not rewritten, so listing the scanner again and again does not
    // touch the file each time.
    if (const auto known = LoadListedIdentity(); known && known->name == identity.name &&
                                                 known->vendor == identity.vendor &&
                                                 known->model == identity.model) {
        return;
    }
    // folder is the path without "/scanner"; its parent is made first, and mkdir errors such as an
    // existing folder are ignored.
    const std::string folder = path.substr(0, path.rfind('/'));
    ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);  // ~/.cache may not exist yet
    ::mkdir(folder.c_str(), 0700);
    // The process id in the temporary name keeps two processes storing at once from writing the
    // same partial file.
    const std::string partial = path + "." + std::to_string(::getpid());
    {
        std::ofstream file(partial, std::ios::trunc);
        file << identity.name << '\n' << identity.vendor << '\n' << identity.model << '\n';
        if (!file.flush()) {
            std::remove(partial.c_str());
            return;
        }
    }
    // The rename swaps in the whole new file in one step, so a reader sees either the old three
    // lines or the new ones.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
    }
}

}  // namespace lumascan::sane
