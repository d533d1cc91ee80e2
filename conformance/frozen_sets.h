// The frozen conformance sets that this runner accepts: each version with the MD5 of its digest.txt,
// the checksum of the whole set. A set is frozen once it is committed; a change of results makes a new
// version (docs/conformance.md), and the old versions stay, for the devices that shipped with them.
#ifndef TARNEK_CONFORMANCE_FROZEN_SETS_H
#define TARNEK_CONFORMANCE_FROZEN_SETS_H

#include <cstring>
#include <string>

namespace tarnek::conformance {

struct FrozenSet {
    const char *version;
    const char *digest_md5;
};

inline constexpr FrozenSet kFrozenSets[] = {
    {"v1", "ba5ef10b1ae1c82ad2354383d401e663"},
};

// The checksum of a frozen version; null for a version that is not frozen.
inline const char *frozen_set_checksum(const std::string &version)
{
    for (const FrozenSet &set : kFrozenSets) {
        if (version == set.version) {
            return set.digest_md5;
        }
    }
    return nullptr;
}

}  // namespace tarnek::conformance

#endif
