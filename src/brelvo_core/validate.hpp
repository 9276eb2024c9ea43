// The workbook rules, and the two entry points that decode a whole workbook.
#pragma once

#include <string_view>

#include "brelvo_core/error.hpp"
#include "brelvo_core/json_value.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core::validate {

// At least one sheet; names non-empty, at most 31 characters, free of : \ / ? * [ ],
// unique after Unicode lower-casing. Returns the first violation.
Result<void> validate(const model::Workbook& workbook);

// Syntax and end-of-input faults give InvalidJson, data faults SchemaViolation, both with
// " at line L column C". Does not apply the workbook rules.
Result<model::Workbook> from_json_str(std::string_view text);

// Every fault is SchemaViolation, without a position. The tree is consumed.
Result<model::Workbook> from_json_value(JsonValue&& value);

}  // namespace brelvo_core::validate
