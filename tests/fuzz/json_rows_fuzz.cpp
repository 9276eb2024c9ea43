// The row-list decoder of the streaming writer's JSON rows, then those rows written as a sheet
// by the streaming writer and, as one sheet, by the one-shot rows writer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/write/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brelvo_core;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto rows = decode::from_whole_text<std::vector<model::Row>>(in);
    if (!rows) {
        if (rows.error().message.empty()) std::abort();
        return 0;
    }
    {
        auto w = writer::WorkbookWriter::create(std::nullopt, {});
        model::Sheet sheet;
        sheet.name = "Data";
        if (!w.start_sheet(std::move(sheet))) std::abort();
        for (const auto& row : *rows) (void)w.write_row(row);
        (void)std::move(w).finish();
    }
    (void)write_rows(std::nullopt, {}, std::move(*rows), std::nullopt, {});
    return 0;
}
