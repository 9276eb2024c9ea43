// The ZIP container of a package: every member, in central-directory order, with its name
// and complete decompressed bytes. One disk, no ZIP64, stored or deflated members.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/parse/inflate.hpp"
#include "brelvo_core/parse/parse_error.hpp"

namespace brelvo_core::parse::unzip {

struct Entry {
    std::string name;       // as stored, decoded as UTF-8 with U+FFFD for invalid sequences
    std::string_view data;  // the member's decompressed content: a stored member's bytes in the
                            // input itself, a deflated member's in `inflated`
    inflate::Bytes inflated;
};

// Reads every member. The entries view the input: it must outlive them. Container faults give
// MalformedZip, damaged compressed data MalformedDeflate. Every record's compressed bytes, the
// memory a deflated member's output takes and the entries themselves are charged to
// `budget.bytes`; running past it, or running out of memory on the way, gives TooLarge.
std::expected<std::vector<Entry>, ParseError> read_entries(std::string_view data, Budget& budget);

// The same with the budget that the package's size allows.
std::expected<std::vector<Entry>, ParseError> read_entries(std::string_view data);

// A temporary would be gone before its entries are read.
std::expected<std::vector<Entry>, ParseError> read_entries(const std::string&& data, Budget& budget) = delete;
std::expected<std::vector<Entry>, ParseError> read_entries(const std::string&& data) = delete;

}  // namespace brelvo_core::parse::unzip
