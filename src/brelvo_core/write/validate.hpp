// The workbook rules, and the two entry points that decode a whole workbook.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/error.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/util/keyed_hash.hpp"

namespace brelvo_core::validate {

// At least one sheet; names non-empty, at most 31 characters, free of : \ / ? * [ ],
// unique after Unicode lower-casing. Returns the first violation.
Result<void> validate(const model::Workbook& workbook);

// At least one sheet, shared with the streaming writer's finish: EmptyWorkbook "a workbook
// needs at least one sheet" when `sheets` is 0.
Result<void> check_has_sheets(std::size_t sheets);

// The per-name rules, shared with the streaming writer's start_sheet.
inline constexpr std::size_t kMaxSheetNameChars = 31;

// False when the name is not valid UTF-8 (only a C++ caller can hand such a name over): the
// package would hold U+FFFD in its place, so the stored name could come out equal to another
// sheet's. Every character of valid UTF-8 is stored, those XML cannot carry as the escapes of
// the escaped-string type.
bool sheet_name_storable(std::string_view name);

// One name alone: empty, more than kMaxSheetNameChars code points, a forbidden character, then bytes that
// cannot be stored (InvalidSheetName with the rule's message); the first that applies.
Result<void> check_sheet_name(std::string_view name);

// The key two names are compared by: the full Unicode lower-case form (with Final_Sigma).
std::string sheet_name_key(std::string_view name);

// check_sheet_name, then DuplicateSheetName when the name's key is among `seen_keys`;
// otherwise the name's key, for the caller to record once the sheet is taken.
Result<std::string> new_sheet_name_key(std::string_view name, const hash::TextSet& seen_keys);

// new_sheet_name_key, recording the key on success, so a caller keeps one set per workbook.
Result<void> check_next_sheet_name(std::string_view name, hash::TextSet& seen_keys);

// Syntax and end-of-input faults give InvalidJson, data faults SchemaViolation, both with
// " at line L column C". Does not apply the workbook rules.
Result<model::Workbook> from_json_str(std::string_view text);

// Every fault is SchemaViolation, without a position. The tree is consumed.
Result<model::Workbook> from_json_value(JsonValue&& value);

}  // namespace brelvo_core::validate
