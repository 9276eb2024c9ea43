// Test driver: reads text on stdin and writes a small XML document holding it once as an
// attribute value and once as element text, escaped as the writer escapes them.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "brelvo_core/xml.hpp"

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<r a=\"";
    brelvo_core::xml::escape_attr_into(out, input);
    out += "\">";
    brelvo_core::xml::escape_into(out, input);
    out += "</r>";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
