/*
 * Gives error codes their stable names and quotes arbitrary text for use in messages. The quoting
 * copies runs of plain ASCII in one piece and decodes just the characters that may need an escape,
 * appending to the caller's string so that longer messages can be built in place.
 */
#include "brelvo_core/error.hpp"

#include "brelvo_core/util/unicode.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace brelvo_core::error {

std::string_view code_name(ErrorCode code) {
    switch (code) {
        case ErrorCode::EmptyWorkbook: return "EmptyWorkbook";
        case ErrorCode::DuplicateSheetName: return "DuplicateSheetName";
        case ErrorCode::InvalidSheetName: return "InvalidSheetName";
        case ErrorCode::BadCellRef: return "BadCellRef";
        case ErrorCode::BadColor: return "BadColor";
        case ErrorCode::InvalidJson: return "InvalidJson";
        case ErrorCode::SchemaViolation: return "SchemaViolation";
        case ErrorCode::Encryption: return "Encryption";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about an enumerator without a name.
    return "SchemaViolation";
}

void debug_quote_into(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the pending run of bytes copied unchanged
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        // Bytes from 0x7F up leave the fast path even when printable, because they have to be
        // decoded first.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            ++pos;
            continue;
        }
        out.append(text.data() + run, pos - run);
        const utf8::Decoded d = utf8::decode(text, pos);
        // `pos` and `run` move on before the switch, as its escape cases continue straight with
        // the outer loop.
        pos += d.length;
        run = pos;
        switch (d.cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\0': out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (!d.valid) {
            // Cannot come from Python text or the JSON reader; shown as U+FFFD, never dropped.
            utf8::push(out, utf8::kReplacement);
        } else if (unicode::is_grapheme_extend(d.cp) || !unicode::is_printable(d.cp)) {
            out += "\\u{";
            int shift = 20;
            while (shift > 0 && (d.cp >> shift) == 0) shift -= 4;
            for (; shift >= 0; shift -= 4) out += kHex[(d.cp >> shift) & 0xF];
            out += '}';
        } else {
            // `pos` is already past the character, hence the step back by its length.
            out.append(text.data() + pos - d.length, d.length);
        }
    }
    out.append(text.data() + run, pos - run);
    out += '"';
}

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    debug_quote_into(out, text);
    return out;
}

}  // namespace brelvo_core::error
