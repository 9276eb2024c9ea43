/*
 * No function here reads its argument: the check accepts every workbook, while both decoders
 * always fail, each under its own error code.
 */
#include "brelvo_core/validate.hpp"

#include "brelvo_core/decode_error.hpp"

namespace brelvo_core::validate {

// Placeholder until the workbook rules land.
Result<void> validate(const model::Workbook&) { return {}; }

Result<model::Workbook> from_json_str(std::string_view) {
    return fail(ErrorCode::InvalidJson, "not available yet");
}

Result<model::Workbook> from_json_value(JsonValue&&) {
    return fail(ErrorCode::SchemaViolation, "not available yet");
}

}  // namespace brelvo_core::validate
