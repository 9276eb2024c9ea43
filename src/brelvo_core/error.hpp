// The error model: one fatal error value with a stable code, returned as a value.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brelvo_core::error {

enum class ErrorCode : std::uint8_t {
    EmptyWorkbook,
    DuplicateSheetName,
    InvalidSheetName,
    BadCellRef,
    BadColor,
    InvalidJson,
    SchemaViolation,
    Encryption,
};

// The stable code string shown to callers ("EmptyWorkbook", ...).
std::string_view code_name(ErrorCode code);

struct BrelvoError {
    ErrorCode code;
    std::string message;
};

// Wraps `text` in double quotes, escaping quotes, backslashes, NUL, TAB, LF, CR,
// and writing Grapheme_Extend and non-printable characters (categories Cc, Cf, Cs, Co, Cn,
// Zl, Zp, Zs but the space) as \u{hex}, lower-case without leading zeros. Each invalid UTF-8
// subpart is written as the replacement character U+FFFD itself.
std::string debug_quote(std::string_view text);
void debug_quote_into(std::string& out, std::string_view text);

}  // namespace brelvo_core::error

namespace brelvo_core {

using error::BrelvoError;
using error::ErrorCode;

template <class T>
using Result = std::expected<T, BrelvoError>;

inline std::unexpected<BrelvoError> fail(ErrorCode code, std::string message) {
    return std::unexpected(BrelvoError{code, std::move(message)});
}

}  // namespace brelvo_core
