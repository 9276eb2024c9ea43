/*
 * Answers questions about code points and lower-cases UTF-8 text by binary searches in sorted
 * tables, with shortcuts for ASCII. to_lower_into decodes one character at a time, carries the
 * casing context that sigma needs, and leaves the other mappings to push_lower.
 */
#include "brelvo_core/util/unicode.hpp"

#include <algorithm>

#include "brelvo_core/util/unicode_tables.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace brelvo_core::unicode {

namespace {

using tables::Range;

// The ranges must be sorted and must not overlap, or the binary search can miss a match.
bool in_ranges(const Range* table, std::size_t size, char32_t cp) {
    const Range* end = table + size;
    // First range whose last is >= cp.
    const Range* it = std::lower_bound(table, end, cp, [](const Range& r, char32_t c) { return r.last < c; });
    return it != end && it->first <= cp;
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

// Lower-case of one code point, not sigma: writes it to out.
void push_lower(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
        return;
    }
    // Mappings to several code points are looked up first, since a run can only give one.
    for (std::size_t i = 0; i < tables::kLowerMultiSize; ++i) {
        const auto& m = tables::kLowerMulti[i];
        if (m.cp == cp) {
            for (std::uint8_t k = 0; k < m.count; ++k) utf8::push(out, m.lower[k]);
            return;
        }
    }
    const auto* runs = tables::kLowerRuns;
    const auto* end = runs + tables::kLowerRunsSize;
    const auto* it = std::lower_bound(runs, end, cp, [](const tables::LowerRun& r, char32_t c) { return r.last < c; });
    // Only every stride-th code point of a run is mapped: with first 0x100 and stride 2, 0x100
    // changes and 0x101 stays as it is.
    if (it != end && it->first <= cp && (cp - it->first) % it->stride == 0)
        cp = static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta);
    utf8::push(out, cp);
}

// Whether the first character of text[pos..] that is not case-ignorable is cased.
bool cased_follows(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        utf8::Decoded d = utf8::decode(text, pos);
        if (!is_case_ignorable(d.cp)) return is_cased(d.cp);
        pos += d.length;
    }
    return false;
}

}  // namespace

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        pos += utf8::decode(text, pos).length;
    }
    return count;
}

void to_lower_into(std::string& out, std::string_view text) {
    // Only an estimate: a lower-case form can take more bytes, and the string then grows as usual.
    out.reserve(out.size() + text.size());
    bool cased_before = false;  // the last character that is not case-ignorable was cased
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode(text, pos);
        if (!d.valid) {
            out.append(text.substr(pos, d.length));
        } else if (d.cp == kCapitalSigma) {
            // The look ahead runs only after a cased character; a sigma standing alone therefore
            // becomes the small one, not the final one.
            const bool final = cased_before && !cased_follows(text, pos + d.length);
            utf8::push(out, final ? kFinalSigma : kSmallSigma);
        } else {
            push_lower(out, d.cp);
        }
        // Updated after the mapping, so that a character is not its own predecessor; ignorable
        // ones leave the state alone, even if they are also cased.
        if (!is_case_ignorable(d.cp)) cased_before = is_cased(d.cp);
        pos += d.length;
    }
}

std::string to_lower(std::string_view text) {
    std::string out;
    to_lower_into(out, text);
    return out;
}

GeneralCategory general_category(char32_t cp) {
    if (cp > 0x10FFFF) return GeneralCategory::Cn;
    const std::uint32_t* runs = tables::kCategoryRuns;
    const std::uint32_t* end = runs + tables::kCategoryRunsSize;
    // Last run whose start is <= cp; runs[0] starts at U+0000.
    const std::uint32_t key = (static_cast<std::uint32_t>(cp) << 5) | 0x1F;
    // Each entry packs a start above five category bits. Filling those bits in the key places it
    // at or after any entry with the same start: U+0041 gives 0x83F. The step back by one is valid
    // because the first run starts at zero.
    const std::uint32_t* it = std::upper_bound(runs, end, key) - 1;
    // The table stores the enumerators' positions, so reordering GeneralCategory would change the
    // meaning of its entries.
    return static_cast<GeneralCategory>(*it & 0x1F);
}

bool is_grapheme_extend(char32_t cp) {
    return cp >= 0x300 && in_ranges(tables::kGraphemeExtend, tables::kGraphemeExtendSize, cp);
}

bool is_cased(char32_t cp) {
    // Setting bit 0x20 folds capitals onto small letters; the neighbours '@' and '[' become 0x60
    // and 0x7B, just outside the range.
    if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
    return in_ranges(tables::kCased, tables::kCasedSize, cp);
}

bool is_case_ignorable(char32_t cp) {
    if (cp < 0x80) return cp == '\'' || cp == '.' || cp == ':' || cp == '^' || cp == '`';
    return in_ranges(tables::kCaseIgnorable, tables::kCaseIgnorableSize, cp);
}

bool is_printable(char32_t cp) {
    // The ASCII branch accepts the space, which the Zs case below would reject.
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    switch (general_category(cp)) {
        case GeneralCategory::Cc:
        case GeneralCategory::Cf:
        case GeneralCategory::Cs:
        case GeneralCategory::Co:
        case GeneralCategory::Cn:
        case GeneralCategory::Zl:
        case GeneralCategory::Zp:
        case GeneralCategory::Zs: return false;
        default: return true;
    }
}

}  // namespace brelvo_core::unicode
