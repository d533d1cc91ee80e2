// MD5 of byte strings: the checksums of the conformance set, which md5sum and every scripting language
// can recompute.
#ifndef TARNEK_CONFORMANCE_MD5_H
#define TARNEK_CONFORMANCE_MD5_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnek::conformance {

// The 32 lower-case hexadecimal digits of the MD5 of the bytes.
std::string md5_hex(const void *data, std::size_t size);

}  // namespace tarnek::conformance

#endif
