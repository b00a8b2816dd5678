// SHA-256 (FIPS 180-4) of a byte buffer, for recording which ledger an
// import read. Our own few lines rather than a crypto library: the digest
// only identifies bytes, and the library must build unchanged wherever it
// runs, WebAssembly included.
#ifndef LEDGROVE_ENGINE_SHA256_H_
#define LEDGROVE_ENGINE_SHA256_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace ledgrove {

// The digest of data[0..len) as 64 lower-case hexadecimal digits.
std::string sha256_hex(const uint8_t* data, size_t len);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_SHA256_H_
