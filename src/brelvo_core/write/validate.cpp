/*
 * Checks the sheet names of a workbook and decodes workbooks from JSON. A name first has to pass
 * the rules for a single name, then its lower-cased key is compared with the keys of the names
 * before it. The caller owns that set of keys, so names can be checked one at a time as sheets
 * arrive, or all together by validate. The JSON functions only decode and map errors; they do not
 * call validate themselves.
 */
#include "brelvo_core/write/validate.hpp"

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/util/unicode.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace brelvo_core::validate {

namespace {

// Testing single bytes is enough: these characters are all ASCII, and no byte of a multi-byte
// UTF-8 character has an ASCII value.
bool is_forbidden(char c) {
    switch (c) {
        case ':': case '\\': case '/': case '?': case '*': case '[': case ']': return true;
        default: return false;
    }
}

std::string quoted_name_message(std::string_view name, std::string_view tail) {
    std::string message = "sheet name ";
    error::debug_quote_into(message, name);
    message += tail;
    return message;
}

}  // namespace

bool sheet_name_storable(std::string_view name) { return utf8::valid(name); }

// The first rule broken decides the message, so a name that is too long and also holds a slash is
// reported as too long. Length is counted in code points, not bytes: ten two-byte letters count as
// ten.
Result<void> check_sheet_name(std::string_view name) {
    if (name.empty()) return fail(ErrorCode::InvalidSheetName, "sheet name must not be empty");
    if (unicode::count_code_points(name) > kMaxSheetNameChars)
        return fail(ErrorCode::InvalidSheetName,
                    quoted_name_message(name, " exceeds " + std::to_string(kMaxSheetNameChars) + " characters"));
    for (char c : name)
        if (is_forbidden(c))
            return fail(ErrorCode::InvalidSheetName,
                        quoted_name_message(name, " contains a forbidden character (: \\ / ? * [ ])"));
    if (!sheet_name_storable(name))
        return fail(ErrorCode::InvalidSheetName,
                    quoted_name_message(name, " contains a character that cannot be stored in a workbook"));
    return {};
}

// For comparison only, so that "Data" and "DATA" collide; the sheet keeps its name as written.
std::string sheet_name_key(std::string_view name) { return unicode::to_lower(name); }

// Leaves the set untouched: a caller that accepts the name must insert the returned key itself, or
// a later duplicate goes unnoticed.
Result<std::string> new_sheet_name_key(std::string_view name, const hash::TextSet& seen_keys) {
    if (auto checked = check_sheet_name(name); !checked) return std::unexpected(std::move(checked.error()));
    std::string key = sheet_name_key(name);
    if (seen_keys.contains(key)) {
        std::string message = "duplicate sheet name ";
        error::debug_quote_into(message, name);
        return fail(ErrorCode::DuplicateSheetName, std::move(message));
    }
    return key;
}

Result<void> check_next_sheet_name(std::string_view name, hash::TextSet& seen_keys) {
    auto key = new_sheet_name_key(name, seen_keys);
    if (!key) return std::unexpected(std::move(key.error()));
    // Reached only when every check passed, so a refused name does not block a later use of its
    // key.
    seen_keys.insert(std::move(*key));
    return {};
}

Result<void> check_has_sheets(std::size_t sheets) {
    if (sheets == 0) return fail(ErrorCode::EmptyWorkbook, "a workbook needs at least one sheet");
    return {};
}

Result<void> validate(const model::Workbook& workbook) {
    if (auto some = check_has_sheets(workbook.sheets.size()); !some) return some;
    // Keys under the keyed hash: each name costs the same however many came before it.
    hash::TextSet seen_keys;
    seen_keys.reserve(workbook.sheets.size());
    // Stops at the first failure in sheet order; of "Sales" and "sales", the second is the one
    // reported.
    for (const model::Sheet& sheet : workbook.sheets)
        if (auto checked = check_next_sheet_name(sheet.name, seen_keys); !checked) return checked;
    return {};
}

Result<model::Workbook> from_json_str(std::string_view text) {
    auto workbook = decode::from_whole_text<model::Workbook>(text);
    if (workbook) return std::move(*workbook);
    const DecodeError& e = workbook.error();
    // Data errors, where the JSON does not fit the workbook model, become SchemaViolation; every
    // other category is reported as InvalidJson.
    return fail(e.category == DecodeCategory::Data ? ErrorCode::SchemaViolation : ErrorCode::InvalidJson, e.text());
}

// The value is already parsed, so a failure here can only be a schema violation. The tree is
// handed over to the decoder, and the caller should not use it afterwards.
Result<model::Workbook> from_json_value(JsonValue&& value) {
    auto workbook = decode::from_tree<model::Workbook>(std::move(value));
    if (!workbook) return fail(ErrorCode::SchemaViolation, workbook.error().text());
    return std::move(*workbook);
}

}  // namespace brelvo_core::validate
