/*
 * Checks that `keyed_hash` gives equal text the same hash within a process, whichever string type
 * holds it, and that the map and set built for text can be searched with a string_view.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/util/keyed_hash.hpp"

TEST(KeyedHash, StableWithinProcessAndTransparent) {
    using brelvo_core::hash::keyed_hash;
    EXPECT_EQ(keyed_hash("abc"), keyed_hash(std::string("abc")));
    EXPECT_NE(keyed_hash("abc"), keyed_hash("abd"));
    // The length is passed explicitly, since a view made from "\0" alone would be empty.
    EXPECT_NE(keyed_hash(""), keyed_hash(std::string_view("\0", 1)));
    // Lengths around the 8-byte block boundary all differ.
    std::vector<std::uint64_t> seen;
    for (std::size_t n = 0; n < 20; ++n) seen.push_back(keyed_hash(std::string(n, 'x')));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        for (std::size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]);
    }
    brelvo_core::hash::TextMap<int> map;
    map.emplace("key", 7);
    EXPECT_EQ(map.find(std::string_view("key"))->second, 7);
    EXPECT_EQ(map.find(std::string_view("kex")), map.end());
    brelvo_core::hash::TextSet set;
    set.emplace("A1:B2");
    EXPECT_TRUE(set.contains(std::string_view("A1:B2")));
}
