// Hashing for the writer's text-keyed maps. The key is drawn once per process from the
// system's random source, so input texts cannot be chosen to collide; no output ever
// depends on the hash values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace brelvo_core::hash {

// SipHash-1-3 of `bytes` under the per-process key.
std::uint64_t keyed_hash(std::string_view bytes);

// Transparent hasher: maps keyed by std::string can be searched with a string_view
// without building a key.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return static_cast<std::size_t>(keyed_hash(text));
    }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

}  // namespace brelvo_core::hash
