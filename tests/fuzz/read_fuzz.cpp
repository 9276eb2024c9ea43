// The workbook reader over arbitrary bytes, then every output form of what it read. Each
// output must be valid UTF-8, and the two JSON forms must be one well-formed JSON value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/parse/read.hpp"
#include "brelvo_core/parse/serialize.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace {

using namespace brelvo_core::parse;

void check_text(const std::expected<std::string, ParseError>& out, bool json) {
    if (!out) {
        if (out.error() != ParseError::TooLarge) std::abort();  // serializers fail on size only
        return;
    }
    if (!brelvo_core::utf8::valid(*out)) {
        std::fprintf(stderr, "output is not valid UTF-8\n");
        std::abort();
    }
    if (json) {
        brelvo_core::JsonReader reader(*out);
        reader.depth = 1 << 20;  // the outputs nest three levels; the budget is not the point here
        brelvo_core::Strict p;
        brelvo_core::JsonValue value;
        if (!brelvo_core::read_value(reader, p, value) || !reader.finish(p)) {
            std::fprintf(stderr, "JSON output does not read back: %s\n", p.fault.text().c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto workbook = read::parse(in);
    if (!workbook) return 0;
    check_text(serialize::to_json_grid(*workbook), true);
    check_text(serialize::to_json_typed(*workbook), true);
    for (const auto& sheet : workbook->sheets) {
        if (!brelvo_core::utf8::valid(sheet.name)) std::abort();
        check_text(serialize::to_csv(sheet), false);
        check_text(serialize::to_markdown(sheet), false);
    }
    return 0;
}
