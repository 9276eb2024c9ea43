// The one-shot writer fed decoded workbooks: every package it writes must read back with the
// workbook reader, with the sheets in order under their names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "brelvo_core/parse/read.hpp"
#include "brelvo_core/parse/unzip.hpp"
#include "brelvo_core/validate.hpp"
#include "brelvo_core/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brelvo_core;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    model::WriteOptions opts;
    opts.meta.title = "Fuzz <&>";
    auto result = write_from_json_str(in, opts);
    if (!result) {
        if (result.error().message.empty()) std::abort();
        return 0;
    }
    auto budget = parse::Budget::unlimited();
    auto entries = parse::unzip::read_entries(result->bytes, budget);
    if (!entries) {
        std::fprintf(stderr, "written package does not unzip: %d\n", static_cast<int>(entries.error()));
        std::abort();
    }
    auto back = parse::read::parse(result->bytes, parse::Budget::unlimited());
    if (!back) {
        std::fprintf(stderr, "written package does not read back: %d\n", static_cast<int>(back.error()));
        std::abort();
    }
    auto workbook = validate::from_json_str(in);
    if (!workbook) std::abort();
    if (back->sheets.size() != workbook->sheets.size()) {
        std::fprintf(stderr, "%zu sheets written, %zu read\n", workbook->sheets.size(), back->sheets.size());
        std::abort();
    }
    for (std::size_t i = 0; i < back->sheets.size(); ++i) {
        if (back->sheets[i].name != workbook->sheets[i].name) {
            std::fprintf(stderr, "sheet %zu: name written differs from name read\n", i);
            std::abort();
        }
    }
    return 0;
}
