#include "brelvo_core/parse/serialize.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "brelvo_core/json_text.hpp"

namespace brelvo_core::parse::serialize {

namespace {

using Kind = CellValue::Kind;

std::unexpected<ParseError> too_large() { return std::unexpected(ParseError::TooLarge); }

// The text of a cell in CSV and Markdown; `scratch` holds number texts.
std::string_view cell_text(const ParsedSheet& sheet, const CellValue& c, std::string& scratch) {
    switch (c.kind) {
        case Kind::Empty: return {};
        case Kind::Text:
        case Kind::Date: return sheet.text(c);
        case Kind::Number:
            scratch.clear();
            push_plain_number(scratch, c.number);
            return scratch;
        case Kind::Bool: return c.boolean ? "TRUE" : "FALSE";
    }
    return {};
}

void push_json_cell(std::string& out, const ParsedSheet& sheet, const CellValue& c) {
    switch (c.kind) {
        case Kind::Empty: out += "null"; break;
        case Kind::Text:
        case Kind::Date: json_text::push_string(out, sheet.text(c)); break;
        case Kind::Number:
            if (std::isfinite(c.number)) {
                json_text::push_float(out, c.number);
            } else {
                out += "null";
            }
            break;
        case Kind::Bool: out += c.boolean ? "true" : "false"; break;
    }
}

void push_typed_cell(std::string& out, const ParsedSheet& sheet, const CellValue& c) {
    switch (c.kind) {
        case Kind::Empty: out += R"({"type":"blank"})"; return;
        case Kind::Text: out += R"({"type":"string","value":)"; break;
        case Kind::Number: out += R"({"type":"number","value":)"; break;
        case Kind::Bool: out += R"({"type":"boolean","value":)"; break;
        case Kind::Date: out += R"({"type":"date","value":)"; break;
    }
    push_json_cell(out, sheet, c);
    out += '}';
}

// The most bytes a cell's JSON can add beyond its text, which may grow six-fold by escapes.
std::uint64_t json_cell_bound(const CellValue& c) {
    const bool has_text = c.kind == Kind::Text || c.kind == Kind::Date;
    return 64 + (has_text ? 6 * static_cast<std::uint64_t>(c.length) : 0);
}

template <bool Typed>
std::expected<std::string, ParseError> to_json(const ParsedWorkbook& wb) {
    std::string out;
    const std::uint64_t budget = wb.output_budget;
    out += Typed ? R"({"schemaVersion":"1.0","sheets":[)" : R"({"sheets":[)";
    for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
        const ParsedSheet& sheet = wb.sheets[si];
        if (si) out += ',';
        out += R"({"name":)";
        json_text::push_string(out, sheet.name);
        out += R"(,"rows":[)";
        for (std::size_t r = 0; r < sheet.row_count(); ++r) {
            if (r) out += ',';
            out += Typed ? R"({"cells":[)" : "[";
            bool first = true;
            for (const CellValue& c : sheet.row(r)) {
                // Checked before writing, so the text never grows far past the budget.
                if (out.size() + json_cell_bound(c) > budget) return too_large();
                if (!first) out += ',';
                first = false;
                if (Typed) {
                    push_typed_cell(out, sheet, c);
                } else {
                    push_json_cell(out, sheet, c);
                }
            }
            out += Typed ? "]}" : "]";
            if (out.size() > budget) return too_large();
        }
        out += "]}";
        if (out.size() > budget) return too_large();
    }
    out += "]}";
    if (out.size() > budget) return too_large();
    return out;
}

}  // namespace

void push_plain_number(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    if (std::signbit(v)) out += '-';
    if (v == 0) {
        out += '0';
        return;
    }
    // Shortest round-trip digits from the scientific form "d.ddde±x".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(r.ptr - buf)));
    char digits[32];
    std::size_t n = 0;
    for (const char* p = buf; p < e; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    while (n > 1 && digits[n - 1] == '0') --n;
    int exp10 = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exp10);
    const long p = exp10 + 1;  // the point stands after p digits
    if (p <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-p), '0');
        out.append(digits, n);
    } else if (static_cast<std::size_t>(p) < n) {
        out.append(digits, static_cast<std::size_t>(p));
        out += '.';
        out.append(digits + p, n - static_cast<std::size_t>(p));
    } else {
        out.append(digits, n);
        out.append(static_cast<std::size_t>(p) - n, '0');
    }
}

std::expected<std::string, ParseError> to_json_grid(const ParsedWorkbook& workbook) { return to_json<false>(workbook); }

std::expected<std::string, ParseError> to_json_typed(const ParsedWorkbook& workbook) { return to_json<true>(workbook); }

std::expected<std::string, ParseError> to_csv(const ParsedSheet& sheet) {
    std::string out;
    std::string scratch;
    const std::uint64_t budget = sheet.output_budget;
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
        bool first = true;
        for (const CellValue& c : sheet.row(r)) {
            const std::string_view t = cell_text(sheet, c, scratch);
            if (out.size() + 2 * t.size() + 4 > budget) return too_large();
            if (!first) out += ',';
            first = false;
            if (t.find_first_of(",\"\r\n") == std::string_view::npos) {
                out.append(t);
                continue;
            }
            out += '"';
            for (char ch : t) {
                if (ch == '"') out += '"';
                out += ch;
            }
            out += '"';
        }
        out += '\n';
        if (out.size() > budget) return too_large();
    }
    return out;
}

void md_row(std::string& out, const ParsedSheet& sheet, std::span<const CellValue> cells, std::size_t width) {
    std::string scratch;
    out += '|';
    for (std::size_t i = 0; i < width; ++i) {
        out += ' ';
        if (i < cells.size()) {
            for (char ch : cell_text(sheet, cells[i], scratch)) {
                if (ch == '|') {
                    out += "\\|";
                } else if (ch == '\n') {
                    out += ' ';
                } else {
                    out += ch;
                }
            }
        }
        out += " |";
    }
    out += '\n';
}

std::expected<std::string, ParseError> to_markdown(const ParsedSheet& sheet) {
    std::string out;
    const std::size_t rows = sheet.row_count();
    if (rows == 0) return out;
    std::size_t width = 0;
    for (std::size_t r = 0; r < rows; ++r) width = std::max(width, sheet.row(r).size());
    const std::uint64_t budget = sheet.output_budget;
    // Every line takes at least three bytes per column: one wide row widens them all.
    if ((static_cast<std::uint64_t>(rows) + 1) * (3 * static_cast<std::uint64_t>(width) + 2) > budget) return too_large();
    std::uint64_t text_bytes = 0;
    for (const CellValue& c : sheet.cells) {
        if (c.kind == Kind::Text || c.kind == Kind::Date) text_bytes += c.length;
    }
    const std::uint64_t bound = (rows + 1) * (3 * static_cast<std::uint64_t>(width) + 2) + 2 * text_bytes + 32 * sheet.cells.size();
    if (bound > budget) {
        // Too large by a rough bound: check line by line.
        for (std::size_t r = 0; r < rows; ++r) {
            md_row(out, sheet, sheet.row(r), width);
            if (r == 0) {
                out += '|';
                for (std::size_t i = 0; i < width; ++i) out += " --- |";
                out += '\n';
            }
            if (out.size() > budget) return too_large();
        }
        return out;
    }
    out.reserve(static_cast<std::size_t>(bound));
    md_row(out, sheet, sheet.row(0), width);
    out += '|';
    for (std::size_t i = 0; i < width; ++i) out += " --- |";
    out += '\n';
    for (std::size_t r = 1; r < rows; ++r) md_row(out, sheet, sheet.row(r), width);
    return out;
}

}  // namespace brelvo_core::parse::serialize
