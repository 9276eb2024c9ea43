// The JSON text source: the decoders read the text while they decode it, in one pass, and
// every fault carries its line and column. A data fault is placed after the token it is
// about; a fault of a record or of a member inside it, once the record has tried to close
// (its closing bracket read when it is the next byte); a fault inside a list's element, after
// the list has tried to close past that element (its ']', or the comma and the whitespace
// after it).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "brelvo_core/decode/names.hpp"
#include "brelvo_core/decode/source.hpp"
#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"

namespace brelvo_core::decode {

struct TextSource {
    JsonReader& r;
    // The members of a cell held on the buffered road (cells.hpp), reused from cell to cell so
    // that they cost no allocation of their own once the first cells have sized them.
    JsonValue members{JsonObject{}};
    JsonValue elements{JsonArray{}};
    // The length of the last list closed at each nesting depth (the deepest share the last
    // entry): the lists of a workbook at one depth (the cells of its rows) mostly hold alike
    // many elements, so the next one reserves for as many and is not regrown for the last few.
    std::array<std::uint32_t, 8> list_lengths{};

    explicit TextSource(JsonReader& reader) : r(reader) {}
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    Kind kind() { return kKinds[r.skip_ws() + 1]; }

    template <class P>
    bool null(P& p) {
        return r.read_null(p);
    }
    template <class P>
    bool boolean(P& p, bool& out) {
        return r.read_bool(p, out);
    }
    template <class P>
    bool number(P& p, JsonNumber& out) {
        return r.read_number(p, out);
    }
    template <class P>
    bool text(P& p, std::string& out) {
        std::string_view view;
        if (!r.read_string(p, view)) return false;
        out.assign(view);
        return true;
    }
    // `text` lasts until the next string is read.
    template <class P>
    bool name(P& p, Names names, int& slot, std::string_view& text) {
        slot = known_name(names);
        if (slot >= 0) {
            text = names[static_cast<std::size_t>(slot)].text;
            return true;
        }
        if (!r.read_string(p, text)) return false;
        slot = index_of(names, text);
        return true;
    }
    template <class P>
    bool skip(P& p) {
        JsonValue discarded;
        return read_value(r, p, discarded);
    }

    template <class P>
    bool refuse(P& p, std::string_view expected) {
        if constexpr (P::builds) p.fault = r.invalid_type(expected);
        return false;
    }
    template <class P, class Make>
    bool refuse_with(P& p, Make&& make) {
        if constexpr (P::builds) p.fault = r.refuse(make);
        return false;
    }
    template <class P, class Make>
    bool fault(P& p, Make&& make) {
        return fail(p, [&] { return r.placed(make()); });
    }

    // On text an enumeration given a number, a boolean or an array is a syntax fault.
    template <class P>
    bool not_a_variant(P& p) {
        if (r.at_end()) return r.fail_at_end(p, "EOF while parsing a value");
        return r.fail_at_byte(p, "expected value");
    }
    // {name: null}, with a syntax of its own: an empty object or a second member is "expected
    // value", and only null may stand for the unit.
    template <class P>
    bool variant_object(P& p, Names names, std::span<const std::string_view> keys, int& slot) {
        if (!r.enter(p)) return false;
        int c = r.skip_ws();
        if (c < 0) return r.fail_at_end(p, "EOF while parsing an object");
        if (c == '}') return r.fail_at_byte(p, "expected value");
        if (c != '"') return r.fail_at_byte(p, "key must be a string");
        std::string_view key;
        if (!name(p, names, slot, key)) return false;
        // The name is judged before the colon is looked for.
        if (slot < 0) return fault(p, [&] { return unknown_variant(key, keys); });
        if (!r.colon(p)) return false;
        c = r.skip_ws();
        if (c < 0) return r.fail_at_end(p, "EOF while parsing a value");
        if (c != 'n') return refuse(p, "unit");
        if (!r.read_null(p)) return false;
        c = r.skip_ws();
        if (c < 0) return r.fail_at_end(p, "EOF while parsing an object");
        if (c != '}') return fail(p, [&] { return r.error_after("expected value", DecodeCategory::Syntax); });
        r.close();
        return true;
    }

    // The fault `make()` of a container, placed once it has tried to close (reader.hpp, settle).
    template <class P, class Make>
    bool fault_at_close(P& p, char close, bool list, Make&& make) {
        return fail(p, [&] {
            DecodeError e = make();
            r.settle(close, list);
            return r.placed(std::move(e));
        });
    }
    // The same for a fault met inside the container that has no position yet.
    template <class P>
    bool place_at_close(P& p, char close, bool list) {
        if constexpr (P::builds) {
            if (p.fault.line == 0) {
                r.settle(close, list);
                p.fault = r.placed(std::move(p.fault));
            }
        }
        return false;
    }

    // Text has one rule set; a cell's own faults are found on the buffered road (cells.hpp).
    TextSource& cell_rules() { return *this; }

    struct Object {
        TextSource& s;
        bool first = true;

        explicit Object(TextSource& src) : s(src) {}
        template <class P>
        bool open(P& p) {
            return s.r.enter(p);
        }
        template <class P>
        int next(P& p, Names names, int& slot, std::string_view& key) {
            const int more = s.r.next_member(p, first);
            if (more <= 0) return more;
            first = false;
            return s.name(p, names, slot, key) ? 1 : -1;
        }
        template <class P>
        bool colon(P& p) {
            return s.r.colon(p);
        }
        TextSource& value() { return s; }
        void close() { s.r.close(); }
        // A fault of the record (a key it refuses): placed once the record has tried to close.
        template <class P, class Make>
        bool fault(P& p, Make&& make) {
            return s.fault_at_close(p, '}', false, make);
        }
        // A fault found once the object has been read (a required field missing).
        template <class P, class Make>
        bool fault_closed(P& p, Make&& make) {
            return s.fault(p, make);
        }
        template <class P>
        bool failed_inside(P& p) {
            return s.place_at_close(p, '}', false);
        }
    };

    struct Array {
        TextSource& s;
        Settle how;
        bool first = true;
        std::uint32_t count = 0;  // elements met so far

        // Text is read from its first element on; `from` is for the sources that hold arrays.
        Array(TextSource& src, Settle settle) : s(src), how(settle) {}
        template <class P>
        bool open(P& p) {
            return s.r.enter(p);
        }
        template <class P>
        int next(P& p) {
            const int more = s.r.next_item(p, ']', first);
            first = false;
            if (more > 0 && count < kMaxHint) ++count;
            return more;
        }
        TextSource& value() { return s; }
        void close() {
            if (how == Settle::List) s.list_lengths[slot()] = count;
            s.r.close();
        }
        // As many as the last list at this depth held, within bounds: at least a handful,
        // and at most twice that, so that a short list after a long one holds little unused
        // room (the reservation is made once the list has its first element).
        std::size_t size_hint() const { return std::max<std::uint32_t>(s.list_lengths[slot()], kMinHint); }
        template <class P, class Make>
        bool fault(P& p, Make&& make) {
            return s.fault_at_close(p, ']', how == Settle::List, make);
        }
        template <class P>
        bool failed_inside(P& p) {
            return s.place_at_close(p, ']', how == Settle::List);
        }
        // The bounds of a size hint.
        static constexpr std::uint32_t kMinHint = 8;
        static constexpr std::uint32_t kMaxHint = 16;
        // The entry of the depth open now (this list's own while its elements are read).
        std::size_t slot() const {
            const int level = JsonReader::kDepthBudget - s.r.depth;
            return static_cast<std::size_t>(std::clamp(level, 0, static_cast<int>(s.list_lengths.size()) - 1));
        }
        // After the last field of a record in array form, or at the array's end: its ']', or
        // the syntax fault of an element too many, which is never read.
        template <class P>
        bool end_record(P& p, std::size_t) {
            JsonReader& r = s.r;
            const int c = r.skip_ws();
            if (c == ']') {
                r.close();
                return true;
            }
            if (c < 0) return r.fail_at_end(p, "EOF while parsing a list");
            if (c == ',') {
                r.bump();
                if (r.skip_ws() == ']') return r.fail_at_byte(p, "trailing comma");
            }
            return r.fail_at_byte(p, "trailing characters");
        }
    };

private:
    // The kind of value each byte starts (the first entry: the end of the text).
    static constexpr std::array<Kind, 257> kKinds = [] {
        std::array<Kind, 257> kinds{};
        kinds.fill(Kind::Other);
        kinds[1 + 'n'] = Kind::Null;
        kinds[1 + 't'] = kinds[1 + 'f'] = Kind::Bool;
        kinds[1 + '"'] = Kind::String;
        kinds[1 + '['] = Kind::Array;
        kinds[1 + '{'] = Kind::Object;
        kinds[1 + '-'] = Kind::Number;
        for (int c = '0'; c <= '9'; ++c) kinds[1 + c] = Kind::Number;
        return kinds;
    }();

    // At '"': the slot of the name the string spells, read past its closing quote; -1, with
    // the reader kept, when the bytes are no name followed by its quote. (A name holds neither
    // a quote nor a backslash, so bytes equal to it followed by a quote are that very string.)
    int known_name(Names names) {
        const char* rest = r.text.data() + r.pos + 1;
        const std::size_t available = r.text.size() - r.pos - 1;
        if constexpr (std::endian::native == std::endian::little) {
            // Away from the end of the text: sixteen bytes at once against each name's words.
            if (available > 16) {
                std::uint64_t lo, hi;
                std::memcpy(&lo, rest, 8);
                std::memcpy(&hi, rest + 8, 8);
                for (std::size_t i = 0; i < names.size(); ++i) {
                    const Name& name = names[i];
                    const std::size_t n = name.text.size();
                    if (n <= 16 && rest[n] == '"' && (lo & name.lo_mask) == name.lo && (hi & name.hi_mask) == name.hi) {
                        r.pos += n + 2;
                        return static_cast<int>(i);
                    }
                }
                return -1;
            }
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::size_t n = names[i].text.size();
            if (available > n && rest[n] == '"' && same_name(std::string_view(rest, n), names[i].text)) {
                r.pos += n + 2;
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

}  // namespace brelvo_core::decode
