// Test driver: reads one JSON document on stdin with the text reader and writes the tree back
// as compact JSON ("ok" line first), or writes "err" and the fault's shown form.
#include <iostream>
#include <iterator>
#include <string>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/text.hpp"
#include "brelvo_core/util/number_text.hpp"

namespace {

using brelvo_core::JsonValue;

// The tree as compact JSON, in the system's string and number texts (the reader nests at most
// 128 deep, so recursion is safe here).
void write_tree(std::string& out, const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: out += "null"; break;
        case JsonValue::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
        case JsonValue::Kind::UInt: brelvo_core::number_text::push_uint(out, v.as_uint()); break;
        case JsonValue::Kind::Int: brelvo_core::number_text::push_int(out, v.as_int()); break;
        case JsonValue::Kind::Float: brelvo_core::number_text::push_json(out, v.as_float()); break;
        case JsonValue::Kind::String: brelvo_core::json_text::push_string(out, v.as_string()); break;
        case JsonValue::Kind::Array: {
            out += '[';
            const char* sep = "";
            for (const JsonValue& item : v.as_array()) {
                out += sep;
                sep = ",";
                write_tree(out, item);
            }
            out += ']';
            break;
        }
        case JsonValue::Kind::Object: {
            out += '{';
            const char* sep = "";
            for (const auto& [key, item] : v.as_object()) {
                out += sep;
                sep = ",";
                brelvo_core::json_text::push_string(out, key);
                out += ':';
                write_tree(out, item);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto value = brelvo_core::parse_json_value(input);
    if (!value) {
        std::cout << "err\n" << value.error().text();
        return 0;
    }
    std::string out;
    write_tree(out, *value);
    std::cout << "ok\n" << out;
    return 0;
}
