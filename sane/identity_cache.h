// The name under which the scanner was last seen, kept per user, so that a scanner another
// program is using (whose identity cannot be read meanwhile) is still listed under its name.
#pragma once

#include <optional>
#include <string>

namespace lumascan::sane {

struct ListedIdentity {
    std::string name;  // the SANE device name, without the backend's prefix
    std::string vendor;
    std::string model;
};

// The file: $XDG_CACHE_HOME/lumascan/scanner, else ~/.cache/lumascan/scanner; empty when
// neither is known.
std::string IdentityCachePath();
std::optional<ListedIdentity> LoadListedIdentity();
// Best effort: a cache that cannot be written is no failure.
void StoreListedIdentity(const ListedIdentity& identity);

}  // namespace lumascan::sane
