// Workbook decoding from JSON text, then the workbook rules on what decoded.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brelvo_core/write/validate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brelvo_core;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto workbook = validate::from_json_str(in);
    if (!workbook) {
        const auto code = workbook.error().code;
        // Decoding may fail in two ways only, as a syntax fault or as a schema fault, and with a
        // message; anything else aborts, which the fuzzer reports as a crash with the input that
        // caused it.
        if (code != ErrorCode::InvalidJson && code != ErrorCode::SchemaViolation) std::abort();
        if (workbook.error().message.empty()) std::abort();
        return 0;
    }
    (void)validate::validate(*workbook);
    return 0;
}
