#include "brelvo_core/error.hpp"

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
    return "SchemaViolation";
}

std::string debug_text(const BrelvoError& error) {
    std::string out = "BrelvoError { code: ";
    out += code_name(error.code);
    out += ", message: ";
    debug_quote_into(out, error.message);
    out += " }";
    return out;
}

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    debug_quote_into(out, text);
    return out;
}

}  // namespace brelvo_core::error
