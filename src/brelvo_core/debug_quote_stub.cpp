// Temporary: replaced by the Unicode-aware debug quoting.
#include "brelvo_core/error.hpp"
namespace brelvo_core::error {
// Appends the quoted text after whatever out already holds; empty text still adds the two quotes.
void debug_quote_into(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            // Bytes are handled singly, so multi-byte UTF-8 sequences and the remaining control
            // characters are copied unchanged.
            default: out += c;
        }
    }
    out += '"';
}
}  // namespace brelvo_core::error
