// The fixed parts of one cell element, written in place: its reference, its style index and
// the text around its value, with one capacity check per cell instead of one per piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "brelvo_core/util/number_text.hpp"
#include "brelvo_core/write/sheet_text.hpp"
#include "brelvo_core/write/xml.hpp"

namespace brelvo_core::worksheet {

// The four element forms of a cell.
enum class Form : std::uint8_t { Number, Inline, Boolean, Empty };

// What one cell writes besides its reference and its style: the form, and the value it takes
// (`number` for Number, `text` for Inline, `flag` for Boolean).
struct CellOut {
    Form form = Form::Empty;
    double number = 0;
    std::string_view text;
    bool flag = false;
};

// The column letters of a 0-based column position written at `p` (at most 7); returns the end.
inline char* put_letters(char* p, std::uint32_t col) {
    if (col < 26) {
        *p++ = static_cast<char>('A' + col);
        return p;
    }
    char buf[8];
    std::size_t pos = sizeof buf;
    std::uint64_t n = col;
    buf[--pos] = static_cast<char>('A' + n % 26);
    while (n >= 26) {
        n = n / 26 - 1;
        buf[--pos] = static_cast<char>('A' + n % 26);
    }
    std::memcpy(p, buf + pos, sizeof buf - pos);
    return p + (sizeof buf - pos);
}

// Every fixed piece of a cell is bounded, so a cell's fixed text fits in kCellRoom bytes.
inline constexpr std::size_t kCellRoom = 160;
static_assert(kCellRoom + 24 <= Body::kWriteRoom, "a chunk keeps room for a cell written in place");

template <std::size_t N>
char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// Appends the cell element of column `col` in the row whose number is `row_digits`: the
// reference, ` s="{xf}"` unless xf is 0, and the form with its value (a number by push_num, a
// text escaped as SpreadsheetML's escaped-string type).
inline void write_cell(std::string& body, std::uint32_t col, std::string_view row_digits, std::size_t xf,
                       const CellOut& out) {
    bool number_done = false;
    const std::size_t old = body.size();
    body.resize_and_overwrite(old + kCellRoom + row_digits.size(), [&](char* base, std::size_t) {
        char* p = base + old;
        p = put(p, "<c r=\"");
        p = put_letters(p, col);
        std::memcpy(p, row_digits.data(), row_digits.size());
        p += row_digits.size();
        *p++ = '"';
        if (xf != 0) {
            p = put(p, " s=\"");
            p = number_text::put_uint(p, xf);
            *p++ = '"';
        }
        switch (out.form) {
            case Form::Number:
                p = put(p, "><v>");
                if (char* q = number_text::put_workbook(p, out.number)) {
                    p = put(q, "</v></c>");
                    number_done = true;
                }
                break;
            case Form::Inline:
                p = put(p, " t=\"inlineStr\"><is><t xml:space=\"preserve\">");
                break;
            case Form::Boolean:
                p = out.flag ? put(p, " t=\"b\"><v>1</v></c>") : put(p, " t=\"b\"><v>0</v></c>");
                break;
            case Form::Empty:
                p = put(p, "/>");
                break;
        }
        return static_cast<std::size_t>(p - base);
    });
    if (out.form == Form::Number && !number_done) {
        number_text::push_workbook(body, out.number);
        body.append("</v></c>", 8);
    } else if (out.form == Form::Inline) {
        xml::escape_xstring_into(body, out.text);
        body.append("</t></is></c>", 13);
    }
}

}  // namespace brelvo_core::worksheet
