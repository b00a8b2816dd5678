// Every field of one CSV record, found with the scanner's own quote rule.
// The scanner hands out twelve slices and a few flags per record; the
// ledger check needs all fields (a wide export may keep its amount in
// column 20), where each quoted section opened, and the carriage returns
// that the scanner keeps as text.
#ifndef LEDGROVE_ENGINE_RECORD_FIELDS_H_
#define LEDGROVE_ENGINE_RECORD_FIELDS_H_

#include <cstdint>
#include <vector>

#include <ledgrove/csv.h>

namespace ledgrove {

struct RecordFields {
  std::vector<CsvField> fields;  // as the scanner would slice them, past the twelfth too
  // The first quoted section that opened after its field's first byte (an
  // inch mark, a blank before the quote) and ran over a line end; 0 if none.
  uint32_t runaway_line = 0;     // the line it opened on
  uint32_t runaway_field = 0;    // its field, 0-based
  uint32_t mid_field_quotes = 0; // such sections that closed on their line
  uint32_t mid_field_line = 0;   // the line of the first of those
  // Carriage returns outside quotes that end no record: line ends the
  // import does not see. The line of the first one; 0 if none.
  uint32_t lone_cr_line = 0;
  uint32_t lone_crs = 0;
};

// Splits the record that starts at data[start] and that the scanner ended
// at data[end] (after its line feed, or the end of the buffer), the record
// starting on line `first_line`. data[0..len) is the whole buffer.
RecordFields split_record(const uint8_t* data, uint32_t len, uint32_t start, uint32_t end,
                          uint32_t first_line);

// Whether split_record would find anything beyond the scanner's slices:
// only records holding a double quote or a carriage return need it.
bool record_needs_split(const uint8_t* data, uint32_t start, uint32_t end);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_RECORD_FIELDS_H_
