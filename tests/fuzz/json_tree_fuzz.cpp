// Workbook decoding from a JsonValue tree (built from the fuzz bytes read as JSON text), checked
// against decoding the same text: both succeed or both fail, and what both decode writes the
// same package.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "brelvo_core/write/validate.hpp"
#include "brelvo_core/write/writer.hpp"
#include "json_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brelvo_core;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    JsonValue tree;
    if (!fuzz::tree_from_text(in, tree)) return 0;
    auto from_tree = validate::from_json_value(std::move(tree));
    auto from_text = validate::from_json_str(in);
    if (from_tree.has_value() != from_text.has_value()) {
        std::fprintf(stderr, "tree %s, text %s\n", from_tree ? "decodes" : from_tree.error().message.c_str(),
                     from_text ? "decodes" : from_text.error().message.c_str());
        std::abort();
    }
    if (!from_tree) {
        if (from_tree.error().code != ErrorCode::SchemaViolation) std::abort();
        // A sequence longer than its record ends the text decode as a syntax fault.
        const auto code = from_text.error().code;
        if (code != ErrorCode::SchemaViolation && code != ErrorCode::InvalidJson) std::abort();
        return 0;
    }
    auto a = write(*from_tree, {});
    auto b = write(*from_text, {});
    if (a.has_value() != b.has_value()) std::abort();
    if (a && a->bytes() != b->bytes()) {
        std::fprintf(stderr, "packages differ\n");
        std::abort();
    }
    return 0;
}
