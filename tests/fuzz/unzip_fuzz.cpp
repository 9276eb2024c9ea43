// The ZIP member reader over arbitrary bytes, with the budget a package of this size gets.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brelvo_core/parse/unzip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto budget = brelvo_core::parse::Budget::for_input(size);
    const auto limit = budget.bytes;
    auto entries = brelvo_core::parse::unzip::read_entries(in, budget);
    if (entries) {
        std::uint64_t total = 0;
        for (const auto& e : *entries) total += e.data.size();
        // What was produced was charged to the budget.
        if (total > limit) std::abort();
    }
    return 0;
}
