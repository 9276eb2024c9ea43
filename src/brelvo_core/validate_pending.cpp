// Stand-in for the workbook rules and decoders while they are built on their own branch;
// deleted when that branch is merged. Names are folded by ASCII case only here.
#include <string>

#include "brelvo_core/validate.hpp"

namespace brelvo_core::validate {

// Sheets are checked in order and the first fault ends the check, so a name's own faults are
// reported before any clash with an earlier sheet.
Result<void> validate(const model::Workbook& workbook) {
    if (workbook.sheets.empty()) return fail(ErrorCode::EmptyWorkbook, "a workbook needs at least one sheet");
    std::vector<std::string> seen;
    for (const model::Sheet& sheet : workbook.sheets) {
        const std::string& name = sheet.name;
        if (name.empty()) return fail(ErrorCode::InvalidSheetName, "sheet name must not be empty");
        std::size_t chars = 0;
        // Counts every byte that is not a UTF-8 continuation byte, so a two-byte letter such as
        // "é" adds 1 to the limit of 31, not 2.
        for (unsigned char c : name) chars += (c & 0xC0) != 0x80;
        if (chars > 31)
            return fail(ErrorCode::InvalidSheetName, "sheet name " + error::debug_quote(name) + " exceeds 31 characters");
        if (name.find_first_of(":\\/?*[]") != std::string::npos)
            return fail(ErrorCode::InvalidSheetName, "sheet name " + error::debug_quote(name) +
                                                         " contains a forbidden character (: \\ / ? * [ ])");
        // Only this copy is lowered: "Data" and "DATA" both become "data" and clash, while the
        // error still quotes the name as given. Bytes outside A to Z stay unchanged.
        std::string folded = name;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        for (const std::string& s : seen)
            if (s == folded) return fail(ErrorCode::DuplicateSheetName, "duplicate sheet name " + error::debug_quote(name));
        seen.push_back(std::move(folded));
    }
    return {};
}

// Fails for any text, even well-formed JSON, so callers must handle the error.
Result<model::Workbook> from_json_str(std::string_view) {
    return fail(ErrorCode::InvalidJson, "workbook decoding not available in this build");
}

Result<model::Workbook> from_json_value(JsonValue&&) {
    return fail(ErrorCode::SchemaViolation, "workbook decoding not available in this build");
}

}  // namespace brelvo_core::validate
