#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "brelvo_core/parse/pay.hpp"
#include "brelvo_core/parse/xml.hpp"

namespace parse = brelvo_core::parse;
namespace xml = brelvo_core::parse::xml;

TEST(Pay, RoomIsPaidForAsCapacityGrows) {
    std::uint64_t left = 700;
    std::vector<std::uint64_t> v;
    parse::room(v, 1, left);
    // The first block holds 16 elements; it is what is paid for.
    EXPECT_EQ(v.capacity(), 16u);
    EXPECT_EQ(left, 700u - 16 * 8);
    v.resize(16);
    parse::room(v, 1, left);
    // The next doubles, and the old block is given back once the contents have moved.
    EXPECT_EQ(v.capacity(), 32u);
    EXPECT_EQ(left, 700u - 32 * 8);
    v.resize(32);
    // Doubling would need 64 elements beside the 32 held, 768 bytes in all: the block takes
    // what the budget allows beside the old one.
    parse::room(v, 1, left);
    EXPECT_EQ(v.capacity(), (700u - 32 * 8) / 8);
    EXPECT_EQ(left, 700u - 8 * v.capacity());
    v.resize(v.capacity());
    EXPECT_THROW(parse::room(v, 1, left), std::bad_alloc);
    EXPECT_EQ(v.capacity(), (700u - 32 * 8) / 8);
}

TEST(Pay, StringsPayForWhatTheyTake) {
    std::uint64_t left = 1 << 20;
    std::string s;
    parse::append_paid(s, std::string(100, 'x'), left);
    EXPECT_EQ(left, (1u << 20) - s.capacity() - 1);
    parse::append_paid(s, std::string(100, 'y'), left);
    EXPECT_EQ(left, (1u << 20) - s.capacity() - 1);
    EXPECT_EQ(s.size(), 200u);
    std::uint64_t little = 10;
    std::string t;
    EXPECT_THROW(parse::append_paid(t, std::string(100, 'x'), little), std::bad_alloc);
    EXPECT_TRUE(t.empty());
}

TEST(Pay, APurseGivesBackAllItPaid) {
    std::uint64_t left = 10000;
    {
        parse::Purse purse(&left);
        std::vector<int> v;
        purse.room(v, 100);
        purse.pay(50);
        EXPECT_LT(left, 10000u - 400);
        purse.give_back(50);
    }
    EXPECT_EQ(left, 10000u);
    parse::Purse free_of_charge;  // no budget: nothing is paid, nothing refused
    std::vector<char> big;
    free_of_charge.room(big, std::size_t(1) << 40);
    free_of_charge.pay(std::uint64_t(1) << 62);
    EXPECT_EQ(free_of_charge.paid, 0u);
}

TEST(Pay, TheTokenizerPaysForItsScopesAndTextsAndGivesThemBack) {
#define MAIN "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "<x:a xmlns:x=\"urn:o\"><x:a xmlns:x=\"" MAIN "\">";
    text += "<x:t>" + std::string(5000, '\r') + "</x:t>";
    std::uint64_t left = 1 << 20;
    {
        xml::Reader r(text, {}, xml::Ns::Other, &left);
        xml::Event ev;
        std::uint64_t least = left;
        while (r.read(ev)) least = std::min(least, left);
        // Four thousand scopes of 16 bytes and more, and the text's copy.
        EXPECT_LT(least, (1u << 20) - 4000 * 16 - 5000);
    }
    EXPECT_EQ(left, 1u << 20);
    // Short of room, the tokenizer throws as an allocation does.
    std::uint64_t little = 1000;
    xml::Reader r(text, {}, xml::Ns::Other, &little);
    xml::Event ev;
    EXPECT_THROW(while (r.read(ev)) {}, std::bad_alloc);
#undef MAIN
}
