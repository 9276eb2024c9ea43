// The one-shot writer fed decoded workbooks. Every package it writes must read back with the
// workbook reader, sheets in order under their names; when the input text is valid UTF-8 every
// member must be too; and the streaming writer, given the same sheets row by row, must write
// the same bytes and the same lints (in its own order: it raises a sheet's header lints when
// the sheet closes, after its rows' lints).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "brelvo_core/parse/read.hpp"
#include "brelvo_core/parse/unzip.hpp"
#include "brelvo_core/util/utf8.hpp"
#include "brelvo_core/write/validate.hpp"
#include "brelvo_core/write/writer.hpp"

namespace {

using namespace brelvo_core;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The streaming road over a decoded workbook: each sheet without its rows, then every row.
Result<WriteResult> stream(model::Workbook workbook, const model::WriteOptions& opts) {
    auto w = writer::WorkbookWriter::create(workbook.locale, opts);
    for (auto& sheet : workbook.sheets) {
        std::vector<model::Row> rows = std::move(sheet.rows);
        sheet.rows.clear();
        if (auto ok = w.start_sheet(std::move(sheet)); !ok) return std::unexpected(ok.error());
        for (const auto& row : rows)
            if (auto ok = w.write_row(row); !ok) return std::unexpected(ok.error());
    }
    return std::move(w).finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    model::WriteOptions opts;
    opts.meta.title = "Fuzz <&>";
    auto result = write_from_json_str(in, opts);
    if (!result) {
        if (result.error().message.empty()) fault("error without a message");
        return 0;
    }
    const std::string bytes = result->bytes();
    auto budget = parse::Budget::unlimited();
    auto entries = parse::unzip::read_entries(bytes, budget);
    if (!entries) fault("written package does not unzip");
    if (utf8::valid(in)) {
        for (const auto& e : *entries)
            if (!utf8::valid(e.data)) fault("valid UTF-8 in, a member that is not valid UTF-8 out");
    }
    auto back = parse::read::parse(bytes, parse::Budget::unlimited());
    if (!back) fault("written package does not read back");
    auto workbook = validate::from_json_str(in);
    if (!workbook) fault("decodes once, not twice");
    if (back->sheets.size() != workbook->sheets.size()) fault("sheet count differs after reading back");
    for (std::size_t i = 0; i < back->sheets.size(); ++i)
        if (back->sheets[i].name != workbook->sheets[i].name) fault("sheet name differs after reading back");
    auto streamed = stream(std::move(*workbook), opts);
    if (!streamed) fault("the one-shot road writes, the streaming road fails");
    if (streamed->bytes() != bytes) fault("the streaming road writes other bytes");
    auto sorted = [](error::Diagnostics d) {
        std::sort(d.begin(), d.end(), [](const error::Lint& a, const error::Lint& b) {
            return std::tie(a.code, a.message) < std::tie(b.code, b.message);
        });
        return d;
    };
    if (sorted(streamed->diagnostics) != sorted(result->diagnostics)) fault("the streaming road gives other lints");
    return 0;
}
