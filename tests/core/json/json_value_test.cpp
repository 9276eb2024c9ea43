/*
 * Checks which kind a JsonValue takes from its constructor argument, and that trees a million
 * levels deep can be moved, replaced and destroyed without using up the call stack.
 */
#include <gtest/gtest.h>

#include "brelvo_core/json/value.hpp"

using brelvo_core::JsonArray;
using brelvo_core::JsonObject;
using brelvo_core::JsonValue;

namespace {

// Builds the chain with a loop, giving the root plus depth arrays inside it. Each array receives a
// single element, so cur is never invalidated by later growth.
JsonValue nested_arrays(std::size_t depth) {
    JsonValue root = JsonArray{};
    JsonValue* cur = &root;
    for (std::size_t i = 0; i < depth; ++i) {
        cur->as_array().emplace_back(JsonArray{});
        cur = &cur->as_array().back();
    }
    return root;
}

}  // namespace

TEST(JsonValue, KindsFollowTheConstructor) {
    struct Case {
        JsonValue value;
        JsonValue::Kind kind;
    };
    // The string literal row matters because a pointer converts to bool implicitly, which could
    // otherwise yield Bool.
    Case cases[] = {
        {JsonValue(), JsonValue::Kind::Null},
        {JsonValue(true), JsonValue::Kind::Bool},
        {JsonValue(std::uint64_t{7}), JsonValue::Kind::UInt},
        {JsonValue(std::int64_t{-7}), JsonValue::Kind::Int},
        {JsonValue(1.5), JsonValue::Kind::Float},
        {JsonValue("x"), JsonValue::Kind::String},
        {JsonValue(JsonArray{}), JsonValue::Kind::Array},
        {JsonValue(JsonObject{}), JsonValue::Kind::Object},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.kind(), c.kind);
}

TEST(JsonValue, DeepTreesAreFreedWithoutRecursion) {
    JsonValue deep = nested_arrays(1'000'000);
    // The assignment releases the old tree here, so recursive destruction would overflow the stack
    // at this line.
    deep = JsonValue(JsonObject{});
    EXPECT_EQ(deep.kind(), JsonValue::Kind::Object);
    // Objects and arrays in turn, moved, then released by an assignment.
    JsonValue mixed = JsonArray{};
    JsonValue* cur = &mixed;
    for (int i = 0; i < 1'000'000; ++i) {
        cur->as_array().emplace_back(JsonObject{});
        cur->as_array().back().as_object().emplace_back("k", JsonArray{});
        cur = &cur->as_array().back().as_object().back().second;
    }
    JsonValue moved = std::move(mixed);
    moved = JsonValue(true);
    EXPECT_TRUE(moved.as_bool());
}
