// What a ledger's bytes are before they are records: a compressed or
// office file, UTF-16, NUL bytes, text that is not UTF-8, a byte-order
// mark, and which line ends it uses.
#ifndef LEDGROVE_ENGINE_LEDGER_BYTES_H_
#define LEDGROVE_ENGINE_LEDGER_BYTES_H_

#include <cstdint>

#include "engine/ledger_check.h"

namespace ledgrove {

// Adds the findings about the file as a whole to `report` and fills its
// byte and line counts. Returns false when the bytes are no text ledger
// at all (an archive, UTF-16, only carriage returns as line ends), so that
// reading them as records would only add noise.
bool check_ledger_bytes(const uint8_t* data, uint32_t len, LedgerReport& report);

// Length of the well-formed UTF-8 sequence at text[0..n), or 0 when the
// bytes there are not one (stray continuation, overlong form, surrogate,
// beyond U+10FFFF, cut short).
uint32_t utf8_sequence(const uint8_t* text, uint32_t n);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_LEDGER_BYTES_H_
