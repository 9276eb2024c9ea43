/*
 * Adapters that hand one input to a model decoder and change only the type of the failure. Most
 * are a single call passed through `raised`, which moves a decoded value on or builds the error
 * with `schema_violation`. The column specification functions follow a second path: three of them
 * swallow a fault and return an empty optional. No state is kept between calls, so they can be
 * called in any order.
 */
#include "brelvo_core/single.hpp"

#include <limits>

#include "brelvo_core/cells.hpp"

namespace brelvo_core::single {

BrelvoError schema_violation(const DecodeError& fault) { return BrelvoError{ErrorCode::SchemaViolation, fault.text()}; }

namespace {

// Takes the result as an rvalue because the decoded value is moved out of it, which spares copying
// whole row lists. T is deduced from the decoder, so an optional that decoded as empty stays a
// success.
template <class T>
Result<T> raised(Decoded<T>&& got) {
    if (!got) return std::unexpected(schema_violation(got.error()));
    return std::move(*got);
}

}  // namespace

Result<model::Row> row(JsonValue&& value) { return raised(model::deserialize_row(std::move(value))); }
Result<std::vector<model::Row>> rows(JsonValue&& value) { return raised(model::deserialize_rows(std::move(value))); }
Result<model::Sheet> sheet(JsonValue&& value) { return raised(model::deserialize_sheet(std::move(value))); }
Result<std::vector<model::Column>> columns(JsonValue&& value) {
    return raised(model::deserialize_columns(std::move(value)));
}
Result<std::optional<model::Freeze>> freeze(JsonValue&& value) {
    return raised(model::deserialize_freeze(std::move(value)));
}
Result<std::optional<model::Outline>> outline(JsonValue&& value) {
    return raised(model::deserialize_outline(std::move(value)));
}
Result<std::vector<std::string>> text_list(JsonValue&& value) { return raised(model::read_text_list(std::move(value))); }
Result<std::optional<model::CellStyle>> cell_style(JsonValue&& value) {
    return raised(model::deserialize_cell_style(std::move(value)));
}
Result<std::optional<model::BorderEdge>> border_edge(JsonValue&& value) {
    return raised(model::deserialize_border_edge(std::move(value)));
}
Result<std::optional<model::Negative>> negative(JsonValue&& value) {
    return raised(model::deserialize_negative(std::move(value)));
}
Result<std::optional<model::DateKind>> date_kind(JsonValue&& value) {
    return raised(model::deserialize_date_kind(std::move(value)));
}
Result<std::optional<std::uint32_t>> optional_u32(JsonValue&& value) {
    // Null is a success holding an empty optional, distinct from a fault. It is tested here
    // because the next step moves the tree away.
    if (value.is_null()) return std::optional<std::uint32_t>{};
    auto got = model::read_u32(buffer_from_tree(std::move(value)));
    if (!got) return std::unexpected(schema_violation(got.error()));
    return std::optional<std::uint32_t>{*got};
}

Result<std::vector<model::Row>> rows_json(std::string_view text) { return raised(model::rows_from_json_str(text)); }

// The fault is discarded unread, so the caller gets no error or diagnostic from here.
std::optional<model::NumberFormat> colspec_number_format(JsonValue&& value) {
    auto got = model::deserialize_number_format(std::move(value));
    if (!got) return std::nullopt;
    return std::move(*got);
}

std::optional<model::DateFormat> colspec_date_format(JsonValue&& value) {
    auto got = model::deserialize_date_format(std::move(value));
    if (!got) return std::nullopt;
    return std::move(*got);
}

// Null and a fault both come out as nullopt here, while a decoded 0 stays an engaged optional
// holding 0.
std::optional<std::uint32_t> colspec_percent_decimals(JsonValue&& value) {
    auto got = optional_u32(std::move(value));
    if (!got) return std::nullopt;
    return *got;
}

// Unlike the three above, a fault here reaches the caller as an error.
Result<model::CurrencyFormat> colspec_currency_format(JsonValue&& value) {
    return raised(model::deserialize_currency_format(std::move(value)));
}

}  // namespace brelvo_core::single
