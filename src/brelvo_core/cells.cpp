/*
 * Decodes cells, with their styles and number, currency and date formats, from a JsonValue tree, a
 * BufferedValue or JSON text. A cell is read in two stages: its tag picks the variant while the
 * other members are gathered in a buffered map or list, then that variant's body reader walks this
 * remainder. So the tag may stand anywhere in an object but must come first in an array. Key
 * tables fix both object keys and array positions, and the field switches count in the same order.
 * The tree and text entries for cells try a quick road first and fall back to the general one.
 */
#include "brelvo_core/cells.hpp"

#include "brelvo_core/cell_fast.hpp"
#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/record.hpp"

#include <array>
#include <limits>
#include <string_view>

namespace brelvo_core::model {

namespace {

// ---- Enumeration tables -------------------------------------------------------------------

template <class E>
struct EnumNames;

// Each specialisation ties an enumeration to its spelled names. The primary template is declared
// without a body, so using match_variant with an enumeration that has no table fails to compile.
template <>
struct EnumNames<HAlign> {
    // The position of a name is the numeric value match_variant casts back, so this order must
    // follow the enumerators of HAlign, counted from 0 without gaps. Swapping two names would
    // still compile and would silently decode one as the other.
    static constexpr std::array<std::string_view, 3> names{"left", "center", "right"};
    // The fault is given its own copy of the list. A name added to the array but not here would be
    // accepted, yet be missing from the names handed to the fault.
    static DecodeError unknown(std::string_view n) { return unknown_variant(n, {"left", "center", "right"}); }
};
template <>
struct EnumNames<VAlign> {
    static constexpr std::array<std::string_view, 3> names{"top", "middle", "bottom"};
    static DecodeError unknown(std::string_view n) { return unknown_variant(n, {"top", "middle", "bottom"}); }
};
template <>
struct EnumNames<BorderStyle> {
    static constexpr std::array<std::string_view, 4> names{"thin", "medium", "thick", "double"};
    static DecodeError unknown(std::string_view n) {
        return unknown_variant(n, {"thin", "medium", "thick", "double"});
    }
};
template <>
struct EnumNames<Negative> {
    // "red-parens" is a name of its own at index 3, not a combination of the first two.
    static constexpr std::array<std::string_view, 4> names{"red", "parens", "minus", "red-parens"};
    static DecodeError unknown(std::string_view n) {
        return unknown_variant(n, {"red", "parens", "minus", "red-parens"});
    }
};
template <>
struct EnumNames<DateKind> {
    static constexpr std::array<std::string_view, 3> names{"date", "datetime", "month-year"};
    static DecodeError unknown(std::string_view n) {
        return unknown_variant(n, {"date", "datetime", "month-year"});
    }
};

// The variant-name matcher shared by every source.
template <class E>
Decoded<E> match_variant(std::string_view name) {
    // For Negative, "parens" is found at i = 1 and becomes the enumerator of value 1. The
    // comparison is exact, so "Red" matches nothing and comes back as the unknown-variant fault.
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::unexpected(EnumNames<E>::unknown(name));
}

// Reads an optional enumeration from a tree. Null is a success that holds an empty optional, so a
// caller has to test the Decoded and the optional separately. Besides the plain string "left", the
// object {"left": null} is accepted as the same value.
template <class E>
Decoded<std::optional<E>> enum_from_tree(JsonValue&& value) {
    JsonValue v = std::move(value);
    switch (v.kind()) {
        case JsonValue::Kind::Null: return std::optional<E>{};
        case JsonValue::Kind::String: {
            auto m = match_variant<E>(v.as_string());
            if (!m) return std::unexpected(std::move(m.error()));
            return std::optional<E>{*m};
        }
        case JsonValue::Kind::Object: {
            auto& members = v.as_object();
            // The count is checked before members[0] is touched, so an empty object ends here
            // instead of being read past its end.
            if (members.size() != 1) return std::unexpected(invalid_value(unexpected::map(), "map with a single key"));
            // The name is judged before the member's value: {"nope": 5} reports the unknown
            // variant, not the wrong type of 5.
            auto m = match_variant<E>(members[0].first);
            if (!m) return std::unexpected(std::move(m.error()));
            if (!members[0].second.is_null())
                return std::unexpected(invalid_type(record::describe(members[0].second), "unit"));
            return std::optional<E>{*m};
        }
        default: return std::unexpected(invalid_type(record::describe(v), "string or map"));
    }
}

// On the buffered source a one-member object may also hold an empty map.
template <class E>
Decoded<std::optional<E>> enum_from_buffer(BufferedValue&& value, bool accept_empty_map) {
    // Same rule as enum_from_tree, with one allowance. With accept_empty_map set, {"left": {}}
    // counts as {"left": null}; with it clear, the same input is an invalid type where "unit" is
    // expected. Format records that began as a JsonValue pass false, so going through the buffer
    // does not make them accept more than the tree reader would.
    BufferedValue v = std::move(value);
    switch (v.kind()) {
        case BufferedValue::Kind::Null: return std::optional<E>{};
        case BufferedValue::Kind::Text: {
            auto m = match_variant<E>(v.text());
            if (!m) return std::unexpected(std::move(m.error()));
            return std::optional<E>{*m};
        }
        case BufferedValue::Kind::Map: {
            auto& pairs = v.as_map();
            if (pairs.size() != 1) return std::unexpected(invalid_value(unexpected::map(), "map with a single key"));
            auto m = match_variant<E>(pairs[0].first);
            if (!m) return std::unexpected(std::move(m.error()));
            const BufferedValue& inner = pairs[0].second;
            bool unit = inner.is_null() ||
                        (accept_empty_map && inner.kind() == BufferedValue::Kind::Map && inner.as_map().empty());
            if (!unit) return std::unexpected(invalid_type(describe(inner), "unit"));
            return std::optional<E>{*m};
        }
        default: return std::unexpected(invalid_type(describe(v), "string or map"));
    }
}

// ---- Buffered records ---------------------------------------------------------------------

// Which "too many elements" fault an array form gives: buffered cell members say how many
// fields the record has, a JsonValue record (column specifications) asks for fewer.
enum class Road : std::uint8_t { Buffered, Tree };

// Describes one record to read_record. The index of a key in keys is the field number passed to
// set and also its place in the array form, so reordering keys means reordering the cases of the
// matching lambda. count must not exceed 32, because the fields met are kept as bits of a 32-bit
// mask.
struct RecordSpec {
    std::string_view expected;       // "struct Font"
    const std::string_view* keys;    // declared order
    std::size_t count;
    DecodeError (*unknown)(std::string_view key);
    std::string_view sequence_text;  // "5 elements in sequence"
    // The object form uses the same number: there, these leading keys must be met.
    std::size_t required_leading;    // array form: elements that must be present
    // Used when a list is shorter than required_leading. A record that requires 0 elements can
    // never be too short and leaves this empty.
    std::string_view short_text;     // "struct CurrencyFormat with 5 elements"
};

// `set(record, field, value)` decodes one field (applying the optional rule itself) and
// returns a fault or nothing. Required fields are the first `required_leading` ones.
template <class R, class Set>
Decoded<R> read_record(BufferedValue&& input, const RecordSpec& spec, Road road, Set set) {
    // Reads a record from a map or a list into an R that starts value-initialised; fields not met
    // keep that state. The first fault ends the read, so a partly filled record is never returned.
    // Null and scalars fall through to the invalid type at the end.
    BufferedValue v = std::move(input);
    R record{};
    if (v.kind() == BufferedValue::Kind::Map) {
        std::uint32_t met = 0;
        for (auto& [key, value] : v.as_map()) {
            std::size_t field = spec.count;
            for (std::size_t i = 0; i < spec.count; ++i)
                if (spec.keys[i] == key) {
                    field = i;
                    break;
                }
            // A record refuses a key it does not know, whereas walk_body skips one in a cell.
            // field still equal to spec.count means the search found no match.
            if (field == spec.count) return std::unexpected(spec.unknown(key));
            // The repetition is found before the second value is decoded, so {"bold": true,
            // "bold": 7} reports the duplicate and not the 7. A null counts as met too, since the
            // bit is set for the key whatever its value.
            if (met & (1u << field)) return std::unexpected(duplicate_field(spec.keys[field]));
            met |= 1u << field;
            if (auto fault = set(record, field, std::move(value))) return std::unexpected(std::move(*fault));
        }
        // Runs after the last pair because keys may come in any order. For CurrencyFormat it tests
        // bit 0, the key "code"; specs that require 0 fields skip the loop.
        for (std::size_t i = 0; i < spec.required_leading; ++i)
            if (!(met & (1u << i))) return std::unexpected(missing_field(spec.keys[i]));
        return record;
    }
    if (v.kind() == BufferedValue::Kind::List) {
        auto& items = v.as_list();
        // Elements that have a field are decoded before the length is judged, so a bad element
        // wins over a wrong count. For a Font list of 6, n is 5: five are decoded, then 6 > 5
        // gives the invalid length. An empty list gives a Font with nothing set.
        std::size_t n = items.size() < spec.count ? items.size() : spec.count;
        for (std::size_t i = 0; i < n; ++i)
            if (auto fault = set(record, i, std::move(items[i]))) return std::unexpected(std::move(*fault));
        if (items.size() < spec.required_leading) return std::unexpected(invalid_length(items.size(), spec.short_text));
        if (items.size() > spec.count) {
            if (road == Road::Tree) return std::unexpected(invalid_length(items.size(), "fewer elements in array"));
            return std::unexpected(invalid_length(items.size(), spec.sequence_text));
        }
        return record;
    }
    return std::unexpected(invalid_type(describe(v), spec.expected));
}

using Fault = std::optional<DecodeError>;

// Moves a decoded value into an optional slot, or returns the fault and leaves the slot as it was.
// This overload serves readers that yield T, the next one readers that yield optional<T>, such as
// the enumeration readers. T must agree in both arguments, so deduction fits just one of them.
template <class T>
Fault store(Decoded<T>&& r, std::optional<T>& slot) {
    if (!r) return std::move(r.error());
    slot = std::move(*r);
    return std::nullopt;
}

// An empty optional from the reader empties the slot as well and is not a fault.
template <class T>
Fault store(Decoded<std::optional<T>>&& r, std::optional<T>& slot) {
    if (!r) return std::move(r.error());
    slot = std::move(*r);
    return std::nullopt;
}

// Optional members: null is not given; anything else goes to the member's reader.
template <class T, class Reader>
Fault optional_member(BufferedValue&& value, std::optional<T>& slot, Reader reader) {
    // Null is handled here so that the readers need no null case of their own: read_bool, for one,
    // would refuse it as an invalid type.
    if (value.is_null()) {
        slot.reset();
        return std::nullopt;
    }
    return store(reader(std::move(value)), slot);
}

// Returns a reader of the shape optional_member expects. road is captured by value because the
// lambda outlives this call; Road::Buffered is what turns on the empty-map allowance of
// enum_from_buffer.
template <class E>
auto enum_reader(Road road) {
    return [road](BufferedValue&& v) { return enum_from_buffer<E>(std::move(v), road == Road::Buffered); };
}

// These lists are the declared orders the specs point into. They have static storage, so the
// pointers kept in a RecordSpec stay valid.
constexpr std::string_view kCellStyleKeys[] = {"font", "fill", "align", "border"};
constexpr std::string_view kFontKeys[] = {"bold", "italic", "size", "color", "name"};
constexpr std::string_view kAlignKeys[] = {"horizontal", "vertical", "wrap"};
constexpr std::string_view kBorderKeys[] = {"top", "bottom", "left", "right"};
constexpr std::string_view kBorderEdgeKeys[] = {"style", "color"};
constexpr std::string_view kNumberFormatKeys[] = {"decimals", "grouped", "negative", "raw"};
constexpr std::string_view kCurrencyFormatKeys[] = {"code", "locale", "decimals", "negative", "symbol"};
constexpr std::string_view kDateFormatKeys[] = {"kind", "raw"};

// The count is written by hand and must match the key list: too large a number reads past the
// array, too small a one makes the last key unknown. The names in the lambda go to the fault and
// play no part in matching.
const RecordSpec kCellStyleSpec{
    "struct CellStyle", kCellStyleKeys, 4,
    [](std::string_view k) { return unknown_field(k, {"font", "fill", "align", "border"}); },
    "4 elements in sequence", 0, {}};
const RecordSpec kFontSpec{
    "struct Font", kFontKeys, 5,
    [](std::string_view k) { return unknown_field(k, {"bold", "italic", "size", "color", "name"}); },
    "5 elements in sequence", 0, {}};
const RecordSpec kAlignSpec{
    "struct Align", kAlignKeys, 3,
    [](std::string_view k) { return unknown_field(k, {"horizontal", "vertical", "wrap"}); },
    "3 elements in sequence", 0, {}};
const RecordSpec kBorderSpec{
    "struct Border", kBorderKeys, 4,
    [](std::string_view k) { return unknown_field(k, {"top", "bottom", "left", "right"}); },
    "4 elements in sequence", 0, {}};
const RecordSpec kBorderEdgeSpec{
    "struct BorderEdge", kBorderEdgeKeys, 2,
    [](std::string_view k) { return unknown_field(k, {"style", "color"}); },
    "2 elements in sequence", 0, {}};
const RecordSpec kNumberFormatSpec{
    "struct NumberFormat", kNumberFormatKeys, 4,
    [](std::string_view k) { return unknown_field(k, {"decimals", "grouped", "negative", "raw"}); },
    "4 elements in sequence", 0, {}};
// The one record here with a required element. [] decodes nothing, then 0 < 1 gives an invalid
// length of 0 with the short text; ["EUR"] is complete and leaves the other four members unset.
const RecordSpec kCurrencyFormatSpec{
    "struct CurrencyFormat", kCurrencyFormatKeys, 5,
    [](std::string_view k) { return unknown_field(k, {"code", "locale", "decimals", "negative", "symbol"}); },
    "5 elements in sequence", 1, "struct CurrencyFormat with 5 elements"};
const RecordSpec kDateFormatSpec{
    "struct DateFormat", kDateFormatKeys, 2,
    [](std::string_view k) { return unknown_field(k, {"kind", "raw"}); },
    "2 elements in sequence", 0, {}};

Decoded<Font> font_record(BufferedValue&& value) {
    return read_record<Font>(std::move(value), kFontSpec, Road::Buffered,
                             [](Font& r, std::size_t f, BufferedValue&& v) -> Fault {
                                 // Field numbers follow kFontKeys, with name, the last key, as the
                                 // default. A key added to the list without a case of its own
                                 // would fall into default and be written to name.
                                 switch (f) {
                                     case 0: return optional_member(std::move(v), r.bold, read_bool);
                                     case 1: return optional_member(std::move(v), r.italic, read_bool);
                                     case 2: return optional_member(std::move(v), r.size, read_f64);
                                     case 3: return optional_member(std::move(v), r.color, read_text);
                                     default: return optional_member(std::move(v), r.name, read_text);
                                 }
                             });
}

Decoded<Align> align_record(BufferedValue&& value) {
    return read_record<Align>(std::move(value), kAlignSpec, Road::Buffered,
                              [](Align& r, std::size_t f, BufferedValue&& v) -> Fault {
                                  switch (f) {
                                      // Road::Buffered is fixed here, so an alignment inside a
                                      // style also accepts {"center": {}}.
                                      case 0: return optional_member(std::move(v), r.horizontal, enum_reader<HAlign>(Road::Buffered));
                                      case 1: return optional_member(std::move(v), r.vertical, enum_reader<VAlign>(Road::Buffered));
                                      default: return optional_member(std::move(v), r.wrap, read_bool);
                                  }
                              });
}

Decoded<BorderEdge> border_edge_record(BufferedValue&& value) {
    return read_record<BorderEdge>(
        std::move(value), kBorderEdgeSpec, Road::Buffered, [](BorderEdge& r, std::size_t f, BufferedValue&& v) -> Fault {
            if (f == 0) return optional_member(std::move(v), r.style, enum_reader<BorderStyle>(Road::Buffered));
            return optional_member(std::move(v), r.color, read_text);
        });
}

Decoded<Border> border_record(BufferedValue&& value) {
    return read_record<Border>(std::move(value), kBorderSpec, Road::Buffered,
                               [](Border& r, std::size_t f, BufferedValue&& v) -> Fault {
                                   // The pointers stand in kBorderKeys order, top, bottom, left,
                                   // right, so slots[f] does the work of a switch. read_record
                                   // keeps f below 4.
                                   std::optional<BorderEdge>* slots[] = {&r.top, &r.bottom, &r.left, &r.right};
                                   return optional_member(std::move(v), *slots[f], border_edge_record);
                               });
}

Decoded<NumberFormat> number_format_record(BufferedValue&& value, Road road) {
    // The road reaches two places: read_record, for the text of the too-long fault, and the
    // negative member, for the empty-map allowance. A list of 5 gives "fewer elements in array" on
    // the tree road and "4 elements in sequence" on the buffered one.
    return read_record<NumberFormat>(std::move(value), kNumberFormatSpec, road,
                                     [road](NumberFormat& r, std::size_t f, BufferedValue&& v) -> Fault {
                                         switch (f) {
                                             case 0: return optional_member(std::move(v), r.decimals, read_u32);
                                             case 1: return optional_member(std::move(v), r.grouped, read_bool);
                                             case 2: return optional_member(std::move(v), r.negative, enum_reader<Negative>(road));
                                             default: return optional_member(std::move(v), r.raw, read_text);
                                         }
                                     });
}

Decoded<CurrencyFormat> currency_format_record(BufferedValue&& value, Road road) {
    return read_record<CurrencyFormat>(std::move(value), kCurrencyFormatSpec, road,
                                       [road](CurrencyFormat& r, std::size_t f, BufferedValue&& v) -> Fault {
                                           switch (f) {
                                               case 0: {
                                                   // The code bypasses optional_member because it is
                                                   // required: null goes to read_text and is refused as
                                                   // not being a string, instead of counting as absent.
                                                   auto code = read_text(std::move(v));
                                                   if (!code) return std::move(code.error());
                                                   r.code = std::move(*code);
                                                   return std::nullopt;
                                               }
                                               case 1: return optional_member(std::move(v), r.locale, read_text);
                                               case 2: return optional_member(std::move(v), r.decimals, read_u32);
                                               case 3: return optional_member(std::move(v), r.negative, enum_reader<Negative>(road));
                                               default: return optional_member(std::move(v), r.symbol, read_bool);
                                           }
                                       });
}

Decoded<DateFormat> date_format_record(BufferedValue&& value, Road road) {
    // An empty object is a valid DateFormat with kind and raw both unset; neither is asked for.
    return read_record<DateFormat>(std::move(value), kDateFormatSpec, road,
                                   [road](DateFormat& r, std::size_t f, BufferedValue&& v) -> Fault {
                                       if (f == 0) return optional_member(std::move(v), r.kind, enum_reader<DateKind>(road));
                                       return optional_member(std::move(v), r.raw, read_text);
                                   });
}

}  // namespace

// ---- Enumerations -------------------------------------------------------------------------

Decoded<std::optional<HAlign>> deserialize_halign(JsonValue&& value) { return enum_from_tree<HAlign>(std::move(value)); }
Decoded<std::optional<VAlign>> deserialize_valign(JsonValue&& value) { return enum_from_tree<VAlign>(std::move(value)); }
Decoded<std::optional<BorderStyle>> deserialize_border_style(JsonValue&& value) {
    return enum_from_tree<BorderStyle>(std::move(value));
}
Decoded<std::optional<Negative>> deserialize_negative(JsonValue&& value) { return enum_from_tree<Negative>(std::move(value)); }
Decoded<std::optional<DateKind>> deserialize_date_kind(JsonValue&& value) { return enum_from_tree<DateKind>(std::move(value)); }

// The overloads on the buffered source pass true for accept_empty_map, so they take one form more
// than the tree overloads above.
Decoded<std::optional<HAlign>> deserialize_halign(BufferedValue&& value) {
    return enum_from_buffer<HAlign>(std::move(value), true);
}
Decoded<std::optional<VAlign>> deserialize_valign(BufferedValue&& value) {
    return enum_from_buffer<VAlign>(std::move(value), true);
}
Decoded<std::optional<BorderStyle>> deserialize_border_style(BufferedValue&& value) {
    return enum_from_buffer<BorderStyle>(std::move(value), true);
}
Decoded<std::optional<Negative>> deserialize_negative(BufferedValue&& value) {
    return enum_from_buffer<Negative>(std::move(value), true);
}
Decoded<std::optional<DateKind>> deserialize_date_kind(BufferedValue&& value) {
    return enum_from_buffer<DateKind>(std::move(value), true);
}

// ---- Buffered scalars ---------------------------------------------------------------------

Decoded<std::string> read_text(BufferedValue&& value) {
    // There is no conversion: a number or boolean where text is expected is an invalid type.
    if (value.kind() != BufferedValue::Kind::Text) return std::unexpected(invalid_type(describe(value), "a string"));
    return value.take_text();
}

Decoded<bool> read_bool(BufferedValue&& value) {
    // Strict as well: 0, 1 and "true" are refused.
    if (value.kind() != BufferedValue::Kind::Bool) return std::unexpected(invalid_type(describe(value), "a boolean"));
    return value.as_bool();
}

Decoded<double> read_f64(BufferedValue&& value) {
    // Whole numbers are accepted where a double is wanted, so 3 reads as 3.0. Above 2^53 the cast
    // may round: 9007199254740993 becomes 9007199254740992. Text such as "3" is refused.
    switch (value.kind()) {
        case BufferedValue::Kind::UInt: return static_cast<double>(value.as_uint());
        case BufferedValue::Kind::Int: return static_cast<double>(value.as_int());
        case BufferedValue::Kind::Float: return value.as_float();
        default: return std::unexpected(invalid_type(describe(value), "f64"));
    }
}

Decoded<std::uint32_t> read_u32(BufferedValue&& value) {
    // An integer out of range is an invalid value, while a Float is an invalid type even when
    // whole: 4294967295 is read, 4294967296 is an invalid value, and a Float of 2.0 is an invalid
    // type.
    switch (value.kind()) {
        case BufferedValue::Kind::UInt:
            if (value.as_uint() <= std::numeric_limits<std::uint32_t>::max())
                return static_cast<std::uint32_t>(value.as_uint());
            return std::unexpected(invalid_value(describe(value), "u32"));
        case BufferedValue::Kind::Int:
            // A signed integer here is always negative.
            if (value.as_int() >= 0 && value.as_int() <= std::numeric_limits<std::uint32_t>::max())
                return static_cast<std::uint32_t>(value.as_int());
            return std::unexpected(invalid_value(describe(value), "u32"));
        default: return std::unexpected(invalid_type(describe(value), "u32"));
    }
}

Decoded<std::int64_t> read_i64(BufferedValue&& value) {
    // Takes either integer kind. The limit is cast to unsigned so that both sides of the
    // comparison have one type: UInt 9223372036854775807 passes and 9223372036854775808 is an
    // invalid value. A Float is refused, so the value of a currency cell has to be an integer.
    switch (value.kind()) {
        case BufferedValue::Kind::UInt:
            if (value.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(value.as_uint());
            return std::unexpected(invalid_value(describe(value), "i64"));
        case BufferedValue::Kind::Int: return value.as_int();
        default: return std::unexpected(invalid_type(describe(value), "i64"));
    }
}

Decoded<std::optional<bool>> read_optional_bool(BufferedValue&& value) {
    // Null is a success with no value, where read_bool alone would fail on it. This keeps an
    // absent flag apart from a decoding fault.
    if (value.is_null()) return std::optional<bool>{};
    auto got = read_bool(std::move(value));
    if (!got) return std::unexpected(std::move(got.error()));
    return std::optional<bool>{*got};
}

// ---- Buffered records ---------------------------------------------------------------------

Decoded<CellStyle> deserialize_cell_style(BufferedValue&& value) {
    // The nested records go through read_record as well, so a fault inside one, such as an unknown
    // key in font, comes back unchanged through optional_member and ends the whole style. An empty
    // object is a valid style with nothing set.
    return read_record<CellStyle>(std::move(value), kCellStyleSpec, Road::Buffered,
                                  [](CellStyle& r, std::size_t f, BufferedValue&& v) -> Fault {
                                      switch (f) {
                                          case 0: return optional_member(std::move(v), r.font, font_record);
                                          case 1: return optional_member(std::move(v), r.fill, read_text);
                                          case 2: return optional_member(std::move(v), r.align, align_record);
                                          default: return optional_member(std::move(v), r.border, border_record);
                                      }
                                  });
}

// Thin entries over the internal readers. The format entries below name Road::Buffered themselves,
// because their JsonValue overloads share the same readers with Road::Tree.
Decoded<Font> deserialize_font(BufferedValue&& value) { return font_record(std::move(value)); }
Decoded<Align> deserialize_align(BufferedValue&& value) { return align_record(std::move(value)); }
Decoded<Border> deserialize_border(BufferedValue&& value) { return border_record(std::move(value)); }
Decoded<BorderEdge> deserialize_border_edge(BufferedValue&& value) { return border_edge_record(std::move(value)); }
Decoded<NumberFormat> deserialize_number_format(BufferedValue&& value) {
    return number_format_record(std::move(value), Road::Buffered);
}
Decoded<CurrencyFormat> deserialize_currency_format(BufferedValue&& value) {
    return currency_format_record(std::move(value), Road::Buffered);
}
Decoded<DateFormat> deserialize_date_format(BufferedValue&& value) {
    return date_format_record(std::move(value), Road::Buffered);
}

Decoded<DateValue> deserialize_date_value(BufferedValue&& value) {
    // The kind alone decides the alternative. A number of any kind becomes a Serial; text is kept
    // as it stands, without a check that it spells a date. Null, booleans, lists and maps match
    // neither.
    switch (value.kind()) {
        case BufferedValue::Kind::UInt:
        case BufferedValue::Kind::Int:
        // The result is dereferenced untested because these three kinds are the ones read_f64
        // accepts. A kind added here but not there would dereference a Decoded that holds a fault.
        case BufferedValue::Kind::Float: return DateValue{DateValue::Serial{*read_f64(std::move(value))}};
        case BufferedValue::Kind::Text: return DateValue{DateValue::Text{value.take_text()}};
        default: return std::unexpected(custom_data("data did not match any variant of untagged enum DateValue"));
    }
}

// ---- Format records over a JsonValue ------------------------------------------------------
// The tree is buffered first (cheap: column specifications are small) and read with the
// tree's own array-length fault and enumeration rule.

Decoded<std::optional<NumberFormat>> deserialize_number_format(JsonValue&& value) {
    // Null has to be answered before buffering, as read_record would refuse it as an invalid type.
    if (value.is_null()) return std::optional<NumberFormat>{};
    auto r = number_format_record(buffer_from_tree(std::move(value)), Road::Tree);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<NumberFormat>{std::move(*r)};
}

Decoded<CurrencyFormat> deserialize_currency_format(JsonValue&& value) {
    // No null case here: the result is a plain CurrencyFormat, so null reaches read_record and
    // fails as not being "struct CurrencyFormat".
    return currency_format_record(buffer_from_tree(std::move(value)), Road::Tree);
}

Decoded<std::optional<DateFormat>> deserialize_date_format(JsonValue&& value) {
    if (value.is_null()) return std::optional<DateFormat>{};
    auto r = date_format_record(buffer_from_tree(std::move(value)), Road::Tree);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<DateFormat>{std::move(*r)};
}

// ---- Cells --------------------------------------------------------------------------------

namespace {

// The index of a tag is the variant number that body_of switches on and decode_cell_body takes, so
// this order, the list in unknown_tag and the cases of body_of must change together.
constexpr std::string_view kCellTags[] = {"string", "number", "currency", "percent", "date", "boolean", "blank"};

DecodeError unknown_tag(std::string_view tag) {
    return unknown_variant(tag, {"string", "number", "currency", "percent", "date", "boolean", "blank"});
}

// The tag match: the variant index in tag order, or the unknown-variant fault.
Decoded<std::size_t> match_tag(std::string_view tag) {
    for (std::size_t i = 0; i < std::size(kCellTags); ++i)
        if (kCellTags[i] == tag) return i;
    return std::unexpected(unknown_tag(tag));
}

// The counterpart of RecordSpec for cells, with separate requirements for the two forms. The tag
// has already been taken off when a spec is applied, so the counts and positions leave it out.
struct CellSpec {
    const std::string_view* keys;  // declared order, which is the array form's order
    std::size_t count;
    // Bit i stands for keys[i]: 3 is binary 11, so Currency needs keys 0 and 1, "value" and
    // "currency".
    std::uint32_t object_required;  // fields that must be present in the object form
    std::size_t array_required;     // leading elements that must be present in the array form
    std::string_view short_text;    // "struct variant Cell::Number with 3 elements"
    std::string_view sequence_text; // "3 elements in sequence"
};

constexpr std::string_view kValueStyle[] = {"value", "style"};
constexpr std::string_view kNumberKeys[] = {"value", "format", "style"};
constexpr std::string_view kCurrencyKeys[] = {"value", "currency", "style"};
constexpr std::string_view kPercentKeys[] = {"value", "decimals", "style"};
constexpr std::string_view kStyleOnly[] = {"style"};

const CellSpec kStringSpec{kValueStyle, 2, 1, 1, "struct variant Cell::String with 2 elements", "2 elements in sequence"};
const CellSpec kNumberSpec{kNumberKeys, 3, 1, 1, "struct variant Cell::Number with 3 elements", "3 elements in sequence"};
// A list holding just the value fails here, since 1 < 2 gives an invalid length of 1; the other
// variants that have a value accept such a list.
const CellSpec kCurrencySpec{kCurrencyKeys, 3, 3, 2, "struct variant Cell::Currency with 3 elements", "3 elements in sequence"};
const CellSpec kPercentSpec{kPercentKeys, 3, 1, 1, "struct variant Cell::Percent with 3 elements", "3 elements in sequence"};
// Date borrows the key list of Number because the member names are the same. The body readers
// differ in how they decode value and format.
const CellSpec kDateSpec{kNumberKeys, 3, 1, 1, "struct variant Cell::Date with 3 elements", "3 elements in sequence"};
const CellSpec kBooleanSpec{kValueStyle, 2, 1, 1, "struct variant Cell::Boolean with 2 elements", "2 elements in sequence"};
// Nothing is required, so an empty remainder is complete and the too-short text cannot be reached.
const CellSpec kBlankSpec{kStyleOnly, 1, 0, 0, {}, "1 element in sequence"};

// Walks a cell's remainder. Object form: unknown keys are skipped unexamined, a known key
// met twice is a duplicate, required members are checked after the last pair. Array form:
// elements by position, too short or too long a list is an invalid length.
template <class Set>
Fault walk_body(BufferedValue& remainder, const CellSpec& spec, Set set) {
    // Values are moved out to set as they are met, so a remainder keeps its kind but can be walked
    // just once.
    if (remainder.kind() == BufferedValue::Kind::Map) {
        std::uint32_t met = 0;
        for (auto& [key, value] : remainder.as_map()) {
            std::size_t field = spec.count;
            for (std::size_t i = 0; i < spec.count; ++i)
                if (spec.keys[i] == key) {
                    field = i;
                    break;
                }
            // The skip must come before the bit test, because field equals spec.count here and is
            // not a field number. An unknown key may even repeat without a fault.
            if (field == spec.count) continue;
            if (met & (1u << field)) return duplicate_field(spec.keys[field]);
            met |= 1u << field;
            if (auto fault = set(field, std::move(value))) return fault;
        }
        // Reports the first missing key in declared order: an empty Currency map gives "value",
        // though "currency" is missing too.
        for (std::size_t i = 0; i < spec.count; ++i)
            if ((spec.object_required & (1u << i)) && !(met & (1u << i))) return missing_field(spec.keys[i]);
        return std::nullopt;
    }
    // The union layer only ever hands over a map or a list.
    if (remainder.kind() != BufferedValue::Kind::List)
        return invalid_type(describe(remainder), "internally tagged enum Cell");
    auto& items = remainder.as_list();
    // As in read_record, elements are decoded before the length is judged. For ["percent", 0.5, 2,
    // null, 9] the remainder has 4 elements: three are decoded, then 4 > 3 gives the invalid
    // length.
    std::size_t n = items.size() < spec.count ? items.size() : spec.count;
    for (std::size_t i = 0; i < n; ++i)
        if (auto fault = set(i, std::move(items[i]))) return fault;
    if (items.size() < spec.array_required) return invalid_length(items.size(), spec.short_text);
    if (items.size() > spec.count) return invalid_length(items.size(), spec.sequence_text);
    return std::nullopt;
}

// "style" of every variant, and the optional format records: null leaves them absent.
template <class T, class Reader>
Fault boxed_member(BufferedValue&& value, std::unique_ptr<T>& slot, Reader reader) {
    if (value.is_null()) {
        slot.reset();
        return std::nullopt;
    }
    // The record is allocated after it has decoded, so a fault leaves the slot as it was and costs
    // no allocation for the box.
    auto r = reader(std::move(value));
    if (!r) return std::move(r.error());
    slot = std::make_unique<T>(std::move(*r));
    return std::nullopt;
}

// Has no null test: null reaches the reader, and the readers passed here refuse it, so a required
// member cannot be present but null.
template <class T, class Reader>
Fault required_member(BufferedValue&& value, T& slot, Reader reader) {
    auto r = reader(std::move(value));
    if (!r) return std::move(r.error());
    slot = std::move(*r);
    return std::nullopt;
}

Fault style_member(BufferedValue&& value, std::unique_ptr<CellStyle>& slot) {
    return boxed_member(std::move(value), slot, [](BufferedValue&& v) { return deserialize_cell_style(std::move(v)); });
}

Decoded<Cell> string_body(BufferedValue& rem) {
    Cell::String c;
    // The body readers share this pattern: walk_body drives the object or array form, the lambda
    // writes the fields into the local cell it captures by reference, and the result is wrapped in
    // Cell after the walk has ended without a fault.
    auto fault = walk_body(rem, kStringSpec, [&](std::size_t f, BufferedValue&& v) -> Fault {
        if (f == 0) return required_member(std::move(v), c.value, read_text);
        return style_member(std::move(v), c.style);
    });
    if (fault) return std::unexpected(std::move(*fault));
    return Cell{std::move(c)};
}

Decoded<Cell> number_body(BufferedValue& rem) {
    Cell::Number c{};
    auto fault = walk_body(rem, kNumberSpec, [&](std::size_t f, BufferedValue&& v) -> Fault {
        switch (f) {
            case 0: return required_member(std::move(v), c.value, read_f64);
            // The lambda picks the BufferedValue overload. The bare name is overloaded for
            // JsonValue too, so Reader could not be deduced from it.
            case 1: return boxed_member(std::move(v), c.format, [](BufferedValue&& x) { return deserialize_number_format(std::move(x)); });
            default: return style_member(std::move(v), c.style);
        }
    });
    if (fault) return std::unexpected(std::move(*fault));
    return Cell{std::move(c)};
}

Decoded<Cell> currency_body(BufferedValue& rem) {
    Cell::Currency c{};
    auto fault = walk_body(rem, kCurrencySpec, [&](std::size_t f, BufferedValue&& v) -> Fault {
        switch (f) {
            case 0: return required_member(std::move(v), c.value, read_i64);
            case 1: {
                // Required: null goes to the record reader, which refuses it.
                auto r = deserialize_currency_format(std::move(v));
                if (!r) return std::move(r.error());
                // Boxed by hand, since boxed_member would take null as absent and let a cell
                // through without its currency.
                c.currency = std::make_unique<CurrencyFormat>(std::move(*r));
                return std::nullopt;
            }
            default: return style_member(std::move(v), c.style);
        }
    });
    if (fault) return std::unexpected(std::move(*fault));
    return Cell{std::move(c)};
}

Decoded<Cell> percent_body(BufferedValue& rem) {
    Cell::Percent c{};
    auto fault = walk_body(rem, kPercentSpec, [&](std::size_t f, BufferedValue&& v) -> Fault {
        switch (f) {
            case 0: return required_member(std::move(v), c.value, read_f64);
            case 1: return optional_member(std::move(v), c.decimals, [](BufferedValue&& x) { return read_u32(std::move(x)); });
            default: return style_member(std::move(v), c.style);
        }
    });
    if (fault) return std::unexpected(std::move(*fault));
    return Cell{std::move(c)};
}

Decoded<Cell> date_body(BufferedValue& rem) {
    Cell::Date c{};
    auto fault = walk_body(rem, kDateSpec, [&](std::size_t f, BufferedValue&& v) -> Fault {
        switch (f) {
            case 0: return required_member(std::move(v), c.value, deserialize_date_value);
            case 1: return boxed_member(std::move(v), c.format, [](BufferedValue&& x) { return deserialize_date_format(std::move(x)); });
            default: return style_member(std::move(v), c.style);
        }
    });
    if (fault) return std::unexpected(std::move(*fault));
    return Cell{std::move(c)};
}

Decoded<Cell> boolean_body(BufferedValue& rem) {
    Cell::Boolean c{};
    auto fault = walk_body(rem, kBooleanSpec, [&](std::size_t f, BufferedValue&& v) -> Fault {
        if (f == 0) return required_member(std::move(v), c.value, read_bool);
        return style_member(std::move(v), c.style);
    });
    if (fault) return std::unexpected(std::move(*fault));
    return Cell{std::move(c)};
}

Decoded<Cell> blank_body(BufferedValue& rem) {
    Cell::Blank c;
    // The field number is left unnamed because the spec has one key, so walk_body can pass nothing
    // but 0.
    auto fault = walk_body(rem, kBlankSpec,
                           [&](std::size_t, BufferedValue&& v) -> Fault { return style_member(std::move(v), c.style); });
    if (fault) return std::unexpected(std::move(*fault));
    return Cell{std::move(c)};
}

// The tag rule on a tree: a string naming one of the seven variants.
Decoded<std::size_t> tree_tag(const JsonValue& tag) {
    if (!tag.is_string()) return std::unexpected(invalid_type(record::describe(tag), "variant identifier"));
    return match_tag(tag.as_string());
}

// The body of a variant reads the remainder (a map or a list) and leaves it moved from.
Decoded<Cell> body_of(std::size_t variant, BufferedValue& remainder) {
    // The cases follow kCellTags. Blank is the default, so an index above 6 would be read as blank
    // too; callers must pass an index taken from the tag order.
    switch (variant) {
        case 0: return string_body(remainder);
        case 1: return number_body(remainder);
        case 2: return currency_body(remainder);
        case 3: return percent_body(remainder);
        case 4: return date_body(remainder);
        case 5: return boolean_body(remainder);
        default: return blank_body(remainder);
    }
}

// The remainders of the cells of one list, reused from cell to cell so that a cell's members
// cost no allocation of their own once the first cells have sized them.
struct CellScratch {
    // The two holders keep their kind for the life of the scratch. The body readers take elements
    // out of them but not the whole value, and as_map() and as_list() below count on that.
    BufferedValue map{BufferedMap{}};
    BufferedValue list{BufferedList{}};

    // The reference points into map, so filling it fills what body_of later reads as scratch.map.
    // The contents last until the next call, which means a scratch serves one cell at a time.
    BufferedMap& fresh_map() {
        auto& m = map.as_map();
        m.clear();
        return m;
    }
    BufferedList& fresh_list() {
        auto& l = list.as_list();
        l.clear();
        return l;
    }
};

// The general road on a tree (the quick road, cell_fast.hpp, is tried first).
Decoded<Cell> cell_from_tree(JsonValue& value, CellScratch& scratch) {
    // Consumes the value, moving keys and members into the remainder. Members met before the tag
    // are buffered without knowing which variant will read them.
    if (value.is_object()) {
        std::optional<std::size_t> variant;
        auto& remainder = scratch.fresh_map();
        for (auto& [key, member] : value.as_object()) {
            if (key == "type") {
                // A tree holds each key once, so a second tag cannot arise here.
                auto tag = tree_tag(member);
                // A bad tag ends the read at once, so it is reported before any fault in the body,
                // wherever the tag stands in the object.
                if (!tag) return std::unexpected(std::move(tag.error()));
                variant = *tag;
            } else {
                remainder.emplace_back(std::move(key), buffer_from_tree(std::move(member)));
            }
        }
        // The optional tells a missing tag from variant 0, which is a real index and could not
        // serve as the mark.
        if (!variant) return std::unexpected(missing_field("type"));
        return body_of(*variant, scratch.map);
    }
    if (value.is_array()) {
        auto& items = value.as_array();
        // An empty array is reported as a missing "type" rather than as a bad length. The test
        // also keeps items[0] in range.
        if (items.empty()) return std::unexpected(missing_field("type"));
        auto tag = tree_tag(items[0]);
        if (!tag) return std::unexpected(std::move(tag.error()));
        auto& remainder = scratch.fresh_list();
        // Starts at 1 so that element 0 of the remainder is the variant's first field: ["number",
        // 4, null] leaves [4, null], and 4 goes to value.
        for (std::size_t i = 1; i < items.size(); ++i) remainder.push_back(buffer_from_tree(std::move(items[i])));
        return body_of(*tag, scratch.list);
    }
    return std::unexpected(invalid_type(record::describe(value), "internally tagged enum Cell"));
}

}  // namespace

Decoded<Cell> decode_cell_body(std::size_t variant, BufferedValue&& remainder) {
    // For a caller that already knows the index and has taken the tag off. A tag left in a list
    // would shift the fields by one place; in a map it would be skipped as an unknown key. The
    // local gives body_of the lvalue it needs and releases what is left on return.
    BufferedValue held = std::move(remainder);
    return body_of(variant, held);
}

Decoded<Cell> deserialize_cell(JsonValue&& input) {
    JsonValue value = std::move(input);
    // A false from the quick road is not a fault: the same value then goes to the general road,
    // which decodes it or says what is wrong. So the quick road must leave the value intact when
    // it declines.
    if (Cell cell; quick_cell_from_tree(value, cell)) return cell;
    CellScratch scratch;
    return cell_from_tree(value, scratch);
}

// How many cells ahead the list loop asks for. In a list of 10, the cell at index 5 prefetches the
// one at 9 and later ones prefetch nothing; the first four are read without a prefetch.
constexpr std::size_t kPrefetchAhead = 4;

Decoded<std::vector<Cell>> deserialize_cells(JsonValue&& input) {
    JsonValue value = std::move(input);
    if (!value.is_array()) return std::unexpected(invalid_type(record::describe(value), "a sequence"));
    std::vector<Cell> cells;
    auto& items = value.as_array();
    // One slot for each item, so emplace_back below does not reallocate.
    cells.reserve(items.size());
    CellScratch scratch;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Each cell object of a tree is a heap block of its own, far from the last one read:
        // ask for the members of a cell a few places ahead before they are needed.
        if (i + kPrefetchAhead < items.size()) {
            // Cells in array form fail the get_if and are passed over. The prefetch is a hint and
            // changes no result.
            if (auto* ahead = std::get_if<JsonObject>(&items[i + kPrefetchAhead].v)) __builtin_prefetch(ahead->data());
        }
        JsonValue& item = items[i];
        // The quick road fills the new cell where it will stay, which spares a move. When it
        // declines, pop_back drops the slot with whatever was written to it, so the general road's
        // cell takes the same index.
        if (!quick_cell_from_tree(item, cells.emplace_back())) {
            cells.pop_back();
            auto cell = cell_from_tree(item, scratch);
            // The first bad cell ends the list, and the cells decoded so far are dropped with the
            // vector.
            if (!cell) return std::unexpected(std::move(cell.error()));
            cells.push_back(std::move(*cell));
        }
        // Released while it is still in the cache rather than with the whole tree.
        item = JsonValue();
    }
    return cells;
}

// ---- JSON text source ---------------------------------------------------------------------

namespace {

template <class E>
Decoded<std::optional<E>> enum_from_text(JsonReader& r) {
    // The text counterpart of enum_from_tree. skip_ws() gives the next byte without taking it, or
    // a negative number at the end of input, so each step tests c < 0 before it compares
    // characters.
    int c = r.skip_ws();
    if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a value"));
    if (c == 'n') {
        if (auto got = r.read_null(); !got) return std::unexpected(std::move(got.error()));
        return std::optional<E>{};
    }
    if (c == '"') {
        auto name = r.read_string();
        if (!name) return std::unexpected(std::move(name.error()));
        // match_variant knows no position, so its fault goes through placed(); faults from the
        // reader's own calls are passed on as they are.
        auto m = match_variant<E>(*name);
        if (!m) return std::unexpected(r.placed(std::move(m.error())));
        return std::optional<E>{*m};
    }
    if (c != '{') return std::unexpected(r.error_at_byte("expected value"));
    // The one-member object form {name: null}.
    if (auto got = r.enter(); !got) return std::unexpected(std::move(got.error()));
    c = r.skip_ws();
    if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing an object"));
    // {} names no variant, so the closing brace is itself the error. The tree reader counts
    // members instead and reports "map with a single key".
    if (c == '}') return std::unexpected(r.error_at_byte("expected value"));
    if (c != '"') return std::unexpected(r.error_at_byte("key must be a string"));
    auto key = r.read_string();
    if (!key) return std::unexpected(std::move(key.error()));
    // The key is judged before the colon is looked for.
    auto m = match_variant<E>(*key);
    if (!m) return std::unexpected(r.placed(std::move(m.error())));
    c = r.skip_ws();
    if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing an object"));
    if (c != ':') return std::unexpected(r.error_at_byte("expected `:`"));
    r.bump();
    c = r.skip_ws();
    if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a value"));
    // Null is the one value taken here; {"left": {}} is refused on text, as it is on a tree.
    if (c == 'n') {
        if (auto got = r.read_null(); !got) return std::unexpected(std::move(got.error()));
    } else {
        return std::unexpected(r.invalid_type("unit"));
    }
    c = r.skip_ws();
    if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing an object"));
    // A comma lands here too, because a second member is never read: {"left": null, "right": null}
    // fails at the comma.
    if (c != '}') return std::unexpected(r.error_after("expected value", DecodeCategory::Syntax));
    r.bump();
    r.leave();
    return std::optional<E>{*m};
}

// The tag rule on text: checked as soon as it is read, so nothing after a bad tag is read.
Decoded<std::size_t> text_tag(JsonReader& r) {
    int c = r.skip_ws();
    if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a value"));
    if (c != '"') return std::unexpected(r.invalid_type("variant identifier"));
    auto tag = r.read_string();
    if (!tag) return std::unexpected(std::move(tag.error()));
    // Matched before another string is read, since the text behind a read_string() result ends
    // with the next one.
    auto m = match_tag(*tag);
    if (!m) return std::unexpected(r.placed(std::move(m.error())));
    return *m;
}

// Reads a member's colon: whitespace, then ':'.
Decoded<void> read_colon(JsonReader& r) {
    int c = r.skip_ws();
    if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing an object"));
    if (c != ':') return std::unexpected(r.error_at_byte("expected `:`"));
    r.bump();
    return {};
}

// One cell on JSON text. Faults of the cell object itself (its kind, its tag, a missing or
// repeated tag) carry their position; faults of the variant body carry none, so that the
// list of cells places them after it has tried to close past the cell.
// (The quick road, cell_fast.hpp, is tried first.)
Decoded<Cell> cell_from_text(JsonReader& r, CellScratch& scratch) {
    // The text counterpart of cell_from_tree. The cell is read to its closing bracket before the
    // body reader starts, so a syntax fault late in the cell is reported ahead of a wrong type
    // earlier in it.
    int c = r.skip_ws();
    if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a value"));
    if (c == '{') {
        if (auto got = r.enter(); !got) return std::unexpected(std::move(got.error()));
        std::optional<std::size_t> variant;
        auto& remainder = scratch.fresh_map();
        bool first = true;
        for (;;) {
            c = r.skip_ws();
            if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing an object"));
            // Tested before the comma, so both {} and the end after a member leave the loop here.
            // A brace that follows a comma is refused below and cannot reach this test.
            if (c == '}') break;
            if (!first) {
                if (c != ',') return std::unexpected(r.error_at_byte("expected `,` or `}`"));
                r.bump();
                // Looks past the comma: for {"type":"blank",} the next byte is '}', reported as a
                // trailing comma and not as a bad key.
                c = r.skip_ws();
                if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a value"));
                if (c == '}') return std::unexpected(r.error_at_byte("trailing comma"));
            }
            first = false;
            if (c != '"') return std::unexpected(r.error_at_byte("key must be a string"));
            auto key = r.read_string();
            if (!key) return std::unexpected(std::move(key.error()));
            if (*key == "type") {
                // Text can repeat a key, so the second tag is refused on its key, before its colon
                // or value is read. Skipping whitespace first moves the reader, and with it the
                // place the fault is given.
                if (variant) {
                    r.skip_ws();
                    return std::unexpected(r.placed(duplicate_field("type")));
                }
                if (auto got = read_colon(r); !got) return std::unexpected(std::move(got.error()));
                auto tag = text_tag(r);
                if (!tag) return std::unexpected(std::move(tag.error()));
                variant = *tag;
            } else {
                std::string name(*key);  // the key's view ends with the next string read
                if (auto got = read_colon(r); !got) return std::unexpected(std::move(got.error()));
                auto member = buffer_from_text(r);
                if (!member) return std::unexpected(std::move(member.error()));
                remainder.emplace_back(std::move(name), std::move(*member));
            }
        }
        // The object is closed before the missing tag is judged, so that fault is placed after the
        // closing brace.
        r.bump();
        r.leave();
        if (!variant) return std::unexpected(r.placed(missing_field("type")));
        return body_of(*variant, scratch.map);
    }
    if (c == '[') {
        if (auto got = r.enter(); !got) return std::unexpected(std::move(got.error()));
        c = r.skip_ws();
        if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a list"));
        if (c == ']') {
            r.bump();
            r.leave();
            return std::unexpected(r.placed(missing_field("type")));
        }
        // The tag is the first element here, so a bad one stops the read before any other element
        // is buffered.
        auto tag = text_tag(r);
        if (!tag) return std::unexpected(std::move(tag.error()));
        auto& remainder = scratch.fresh_list();
        // With the tag read, a comma is due before each further element. ["blank"] meets ']' at
        // once and leaves an empty list, which kBlankSpec accepts.
        for (;;) {
            c = r.skip_ws();
            if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a list"));
            if (c == ']') break;
            if (c != ',') return std::unexpected(r.error_at_byte("expected `,` or `]`"));
            r.bump();
            c = r.skip_ws();
            if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a value"));
            if (c == ']') return std::unexpected(r.error_at_byte("trailing comma"));
            auto member = buffer_from_text(r);
            if (!member) return std::unexpected(std::move(member.error()));
            remainder.push_back(std::move(*member));
        }
        r.bump();
        r.leave();
        return body_of(*tag, scratch.list);
    }
    // A scalar is read whole and refused; a byte that starts no value is "expected value".
    return std::unexpected(r.invalid_type("internally tagged enum Cell"));
}

}  // namespace

Decoded<std::optional<HAlign>> deserialize_halign(JsonReader& reader) { return enum_from_text<HAlign>(reader); }
Decoded<std::optional<VAlign>> deserialize_valign(JsonReader& reader) { return enum_from_text<VAlign>(reader); }
Decoded<std::optional<BorderStyle>> deserialize_border_style(JsonReader& reader) {
    return enum_from_text<BorderStyle>(reader);
}
Decoded<std::optional<Negative>> deserialize_negative(JsonReader& reader) { return enum_from_text<Negative>(reader); }
Decoded<std::optional<DateKind>> deserialize_date_kind(JsonReader& reader) { return enum_from_text<DateKind>(reader); }

Decoded<std::vector<Cell>> deserialize_cells(JsonReader& reader) {
    std::vector<Cell> cells;
    // Rows mostly hold a handful of cells or more; this spares the first few regrowths.
    cells.reserve(8);
    CellScratch scratch;
    auto got = read_list(reader, [&cells, &scratch](JsonReader& r) -> Decoded<void> {
        // When the quick road declines, it must have left the reader at the start of the cell,
        // because cell_from_text begins again from there.
        if (quick_cell_from_text(r, cells.emplace_back())) return {};
        cells.pop_back();
        auto cell = cell_from_text(r, scratch);
        // Passed on without placed(), so that a fault from a variant body still lacks its position
        // when read_list receives it.
        if (!cell) return std::unexpected(std::move(cell.error()));
        cells.push_back(std::move(*cell));
        return {};
    });
    if (!got) return std::unexpected(std::move(got.error()));
    return cells;
}

}  // namespace brelvo_core::model
