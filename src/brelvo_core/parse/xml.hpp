// A lenient pull tokenizer for the XML parts of a package. It never fails, checks no
// well-formedness and builds no tree. It resolves the namespace of every element and attribute
// prefix through the declarations in scope, so that callers match names by namespace whatever
// the prefix, and it keeps only the attributes its caller asked for.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brelvo_core/parse/pay.hpp"

namespace brelvo_core::parse::xml {

// The namespaces the reader tells apart; every other one is Other.
enum class Ns : std::uint8_t {
    Undeclared,     // an unprefixed name while no default namespace is declared; an unprefixed attribute
    Main,           // SpreadsheetML, transitional or strict
    Relationships,  // the office document relationships (r:id), transitional or strict
    Package,        // the package relationships of a .rels part
    Other,          // any other namespace, an unbound prefix, or no namespace by xmlns=""
};

// The namespace a declaration's value names.
Ns namespace_of(std::string_view uri);

// Decoded character data: a slice of the part's text, or owned text when references or
// line ends had to be replaced.
struct Text {
    std::string_view slice;
    std::string owned;
    bool is_owned = false;

    std::string_view str() const { return is_owned ? std::string_view(owned) : slice; }
};

struct Attr {
    std::string_view name;   // as written
    std::string_view local;  // the name after its prefix
    Ns ns = Ns::Undeclared;  // of the prefix; Undeclared when there is none
    Text value;              // references decoded, white space normalised as XML does
};

// Attributes in document order; the first four live inline, later ones in `overflow`.
struct Attrs {
    std::array<Attr, 4> inline_attrs;
    std::uint8_t inline_count = 0;
    std::vector<Attr> overflow;

    std::size_t size() const { return inline_count + overflow.size(); }
    const Attr& operator[](std::size_t i) const { return i < inline_count ? inline_attrs[i] : overflow[i - inline_count]; }
    // Appends an empty attribute and returns it.
    Attr& push() {
        if (inline_count < inline_attrs.size()) {
            Attr& a = inline_attrs[inline_count++];
            a.value.is_owned = false;
            return a;
        }
        return overflow.emplace_back();
    }
    void clear() {
        inline_count = 0;
        if (!overflow.empty()) overflow.clear();
    }
};

// The most attribute names a reader keeps (all of them fit inline).
inline constexpr std::size_t kMaxKept = 4;

struct Tag {
    Attrs attrs;
    std::string_view name;   // as written, not decoded
    std::string_view local;  // the name after its prefix
    Ns ns = Ns::Undeclared;
    bool self_closing = false;
    // With a reader that keeps only some names: for each of them, 1 + the position in `attrs`
    // of its attribute, or 0 when the tag has none.
    std::array<std::uint8_t, kMaxKept> slots{};

    // The value of the first attribute with this local name whose prefix names `ns`
    // (Undeclared: an attribute without prefix).
    std::optional<std::string_view> attr(std::string_view local, Ns ns = Ns::Undeclared) const;
    // The value of the `k`-th name its reader keeps.
    std::optional<std::string_view> kept(std::size_t k) const {
        if (k >= slots.size() || slots[k] == 0) return std::nullopt;
        return attrs.inline_attrs[slots[k] - 1u].value.str();
    }
};

struct Event {
    enum class Kind : std::uint8_t { Tag, End, Text };
    Kind kind = Kind::Text;
    Tag tag;                     // Kind::Tag: a start or self-closing tag
    std::string_view end;        // Kind::End: the end tag's name, nothing trimmed
    std::string_view end_local;  // Kind::End: that name after its prefix
    Ns end_ns = Ns::Undeclared;  // Kind::End: the namespace of that name
    Text text;                   // Kind::Text: character data, references decoded
};

// An attribute a caller reads: its local name and the namespace of its prefix.
struct AttrName {
    std::string_view local;
    Ns ns = Ns::Undeclared;
};

struct Reader {
    std::string_view text;  // valid UTF-8
    std::size_t pos = 0;

    // Keeps every attribute of every tag.
    explicit Reader(std::string_view t) : text(t) {}
    // Keeps only the first attribute of each of these names (at most kMaxKept), so that a tag
    // costs the same memory however many attributes it carries; `keep` must outlive the reader.
    // A part's root element names the vocabulary of the part: when its namespace is none the
    // reader knows, that namespace is read as `vocabulary` throughout the part (Other: it
    // stays Other). The memory the reader holds, its events' decoded texts included, is paid
    // from `budget` (none: no limit) and given back when the reader ends.
    Reader(std::string_view t, std::span<const AttrName> keep, Ns vocabulary = Ns::Other, std::uint64_t* budget = nullptr);

    // Fills `event` with the next event; false once the text is exhausted. Slices in the
    // event borrow `text`.
    bool read(Event& event);

private:
    // Element levels fit 32 bits: every level takes at least three bytes of a part.
    struct Binding {
        Ns ns = Ns::Other;
        std::uint32_t depth = 0;  // the element level that declared it (0: before any element)
    };
    struct Undo {
        std::uint32_t slot;   // the prefix's place in `bindings_`, or kDefaultSlot
        std::uint32_t depth;  // the element level of the declaration undone
        Binding before;
    };
    static constexpr std::uint32_t kDefaultSlot = UINT32_MAX;

    std::span<const AttrName> keep_;
    bool keep_all_ = true;
    std::array<std::uint8_t, 256> keep_first_{};  // by first byte: the kept names that start with it
    // Namespace scope: the bindings that differ from the initial ones, and what each
    // declaration replaced, undone when its element ends. Declarations that change nothing
    // (a prefix bound to a namespace the reader does not tell apart) are not recorded.
    std::size_t depth_ = 0;
    Binding default_{Ns::Undeclared, 0};
    std::unordered_map<std::string_view, std::uint32_t> slots_;  // each prefix declared: its place in `bindings_`
    std::vector<Binding> bindings_;
    std::vector<Undo> undo_;
    std::size_t scope_depth_ = 0;  // the level of the innermost recorded declaration
    std::string_view cached_prefix_;  // the last prefix resolved, and its namespace
    Ns cached_ns_ = Ns::Other;
    bool cached_ = false;
    bool root_seen_ = false;
    Ns vocabulary_ = Ns::Other;
    bool aliased_ = false;   // `alias_` (the root's unknown namespace) is read as `vocabulary_`
    std::string alias_;
    Text scratch_;           // a declaration's decoded value
    Purse purse_;            // what the reader and its events hold

    Ns resolve(std::string_view prefix);
    Ns ns_of(std::string_view uri) const;
    void take_vocabulary(std::size_t from, std::string_view prefix);
    Ns prefix_ns(std::string_view prefix);  // of an element's or attribute's prefix
    Ns attr_ns(std::string_view prefix);
    bool changes_scope(std::string_view prefix, std::string_view raw_uri, bool special);
    void declare(std::string_view prefix, Ns ns, std::size_t depth);
    void declare_all(std::size_t from, std::size_t depth);
    [[gnu::noinline]] void leave_scopes();
    void read_tag(Tag& tag);
};

}  // namespace brelvo_core::parse::xml
