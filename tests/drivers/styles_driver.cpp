// Test driver: registers a fixed set of styles and writes the styles part on stdout, one
// line per registered cell format index on stderr ("name index").
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "brelvo_core/write/numfmt.hpp"
#include "brelvo_core/write/style.hpp"

using namespace brelvo_core;

// All styles are registered before the table is rendered, because to_xml writes out what the table
// holds at that moment. Indexes go to stderr and the XML to stdout, so a caller can capture the
// two apart.
int main() {
    style::StyleTable table;
    std::vector<std::pair<std::string, std::size_t>> xfs;
    // A failed registration exits with status 1 before anything reaches stdout, so a partial
    // styles part is not written.
    auto add = [&](const char* name, const model::CellStyle& s, const numfmt::NumFmtRef& f) {
        auto r = table.intern_record(s, f);
        if (!r) {
            std::fprintf(stderr, "error %s\n", r.error().message.c_str());
            std::exit(1);
        }
        xfs.emplace_back(name, *r);
    };
    // Unwraps without a test: the arguments below must be ones the format builders accept.
    auto ok = [](Result<numfmt::NumFmtRef> r) { return std::move(*r); };

    model::CellStyle bold;
    bold.font.emplace();
    bold.font->bold = true;
    bold.font->italic = true;
    bold.font->size = 14.5;
    bold.font->color = "#1a2b3c";
    bold.font->name = "A&B \"Sans\"";
    add("bold", bold, numfmt::NumFmtRef::builtin(0));

    model::CellStyle fill;
    // No leading # here, unlike the font and border colours, so both spellings go through the
    // table.
    fill.fill = "ff0000";
    add("fill", fill, numfmt::NumFmtRef::builtin(10));

    model::CellStyle boxed;
    boxed.border.emplace();
    // The left edge has no colour and the top edge has one, which covers both forms of an edge.
    boxed.border->left = model::BorderEdge{model::BorderStyle::Thin, std::nullopt};
    boxed.border->top = model::BorderEdge{model::BorderStyle::Double, "#0000FF"};
    boxed.align = model::Align{model::HAlign::Center, model::VAlign::Middle, true};
    add("boxed", boxed, ok(numfmt::percent(1)));

    model::CurrencyFormat eur{"EUR", "de-DE", std::nullopt, model::Negative::Red, std::nullopt};
    add("eur", model::CellStyle{}, ok(numfmt::currency(eur, "en-US")));
    // The currency code holds a double quote, which is special both in format codes and in XML
    // attributes.
    model::CurrencyFormat quoted{"A\"B", std::nullopt, 0, model::Negative::Parens, std::nullopt};
    add("quoted", model::CellStyle{}, ok(numfmt::currency(quoted, "en-US")));
    model::NumberFormat grouped;
    grouped.decimals = 3;
    add("number", model::CellStyle{}, ok(numfmt::number(grouped)));
    add("date", model::CellStyle{}, numfmt::NumFmtRef::builtin(14));

    for (const auto& [name, xf] : xfs) std::fprintf(stderr, "%s %zu\n", name.c_str(), xf);
    std::string xml = table.to_xml();
    std::fwrite(xml.data(), 1, xml.size(), stdout);
    return 0;
}
