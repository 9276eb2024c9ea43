// The ZIP container of a package: every member, in central-directory order, with its name
// and complete decompressed bytes. One disk, no ZIP64, stored or deflated members.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/parse/parse_error.hpp"

namespace brelvo_core::parse::unzip {

struct Entry {
    std::string name;  // as stored, decoded as UTF-8 with U+FFFD for invalid sequences
    std::string data;  // the member's decompressed content
};

// Reads every member. Container faults give MalformedZip, damaged compressed data
// MalformedDeflate; the compressed bytes read and the bytes produced are charged to
// `budget.bytes`, and running past it gives TooLarge.
std::expected<std::vector<Entry>, ParseError> read_entries(std::string_view data, Budget& budget);

// The same with the budget that the package's size allows.
std::expected<std::vector<Entry>, ParseError> read_entries(std::string_view data);

}  // namespace brelvo_core::parse::unzip
