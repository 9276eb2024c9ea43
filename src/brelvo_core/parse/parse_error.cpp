/*
 * Maps each ParseError to its fixed text and wraps that text in a BrelvoError, under the same code
 * for every kind.
 */
#include "brelvo_core/parse/parse_error.hpp"

#include <string>

namespace brelvo_core::parse {

std::string_view message(ParseError error) {
    switch (error) {
        case ParseError::MalformedDeflate: return "malformed DEFLATE stream";
        case ParseError::MalformedZip: return "malformed OPC zip container";
        case ParseError::MalformedPart: return "malformed OOXML part";
        case ParseError::NotXlsx: return "not an .xlsx (no xl/workbook.xml)";
        case ParseError::TooLarge: return "package exceeds the reader's size budget";
    }
    // Reached only when the value is none of the enumerators, since each of those returns above.
    return "malformed OPC zip container";
}

BrelvoError to_brelvo_error(ParseError error) {
    return BrelvoError{ErrorCode::SchemaViolation, std::string(message(error))};
}

}  // namespace brelvo_core::parse
