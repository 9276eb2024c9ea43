// Date serials: the day count spreadsheets store for a date text.
#pragma once

#include <optional>
#include <string_view>

namespace brelvo_core::worksheet {

// The spreadsheet serial of a date text "Y-M-D" with an optional "Th:m[:s]" (1900 date
// system: 1900-01-01 is 1, 1900-03-01 is 61), or nothing when the text names no date: a
// malformed text, a day its month does not have, or a time that is not finite.
std::optional<double> date_serial(std::string_view text);

}  // namespace brelvo_core::worksheet
