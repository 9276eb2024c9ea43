// Test driver: writes the JSON string literal of the bytes on stdin, so Python can check the
// string rule of the JSON text form.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "brelvo_core/json/text.hpp"

int main() {
    const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string out;
    brelvo_core::json_text::push_string(out, in);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
