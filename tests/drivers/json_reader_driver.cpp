// Test driver: reads one JSON document on stdin with the text reader and writes it back as
// compact JSON ("ok" line first), or writes "err" and the fault's shown form.
#include <iostream>
#include <iterator>
#include <string>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json_text.hpp"

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto value = brelvo_core::parse_json_value(input);
    if (!value) {
        std::cout << "err\n" << value.error().text();
        return 0;
    }
    std::cout << "ok\n" << brelvo_core::json_text::to_json(*value);
    return 0;
}
