// A lenient pull tokenizer for the XML parts of a package. It never fails, checks no
// well-formedness, does no namespace processing and builds no tree: callers compare names
// as written (prefixes included) and keep their own small state machines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelvo_core::parse::xml {

// Decoded character data: a slice of the part's text, or owned text when references
// had to be replaced.
struct Text {
    std::string_view slice;
    std::string owned;
    bool is_owned = false;

    std::string_view str() const { return is_owned ? std::string_view(owned) : slice; }
};

struct Attr {
    std::string_view name;  // as written
    Text value;             // references decoded
};

// Attributes in document order; the first four live inline, later ones in `overflow`.
struct Attrs {
    std::array<Attr, 4> inline_attrs;
    std::uint8_t inline_count = 0;
    std::vector<Attr> overflow;

    std::size_t size() const { return inline_count + overflow.size(); }
    Attr& push();  // appends an empty attribute and returns it
    void clear();
};

struct Tag {
    Attrs attrs;
    std::string_view name;  // as written, not decoded
    bool self_closing = false;

    // The value of the first attribute named exactly `name`.
    std::optional<std::string_view> attr(std::string_view name) const;
};

struct Event {
    enum class Kind : std::uint8_t { Tag, End, Text };
    Kind kind = Kind::Text;
    Tag tag;                // Kind::Tag: a start or self-closing tag
    std::string_view end;   // Kind::End: the end tag's name, nothing trimmed
    Text text;              // Kind::Text: character data, references decoded
};

struct Reader {
    std::string_view text;  // valid UTF-8
    std::size_t pos = 0;

    explicit Reader(std::string_view t) : text(t) {}

    // Fills `event` with the next event; false once the text is exhausted. Slices in the
    // event borrow `text`.
    bool read(Event& event);
};

// Decodes the five predefined entities and decimal and hexadecimal character references;
// anything unrecognised is kept as written.
Text unescape(std::string_view raw);
// Appends the decoded form of `raw` to `out`.
void unescape_into(std::string& out, std::string_view raw);

}  // namespace brelvo_core::parse::xml
