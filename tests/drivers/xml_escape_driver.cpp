// Test driver: reads text on stdin and writes a small XML document holding it once as an
// attribute value and once as element text, escaped as the writer escapes them; with
// --xstring as texts of the escaped-string type (cell texts, sheet names) are escaped.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "brelvo_core/write/xml.hpp"

int main(int argc, char** argv) {
    namespace xml = brelvo_core::xml;
    const bool xstring = argc > 1 && std::string_view(argv[1]) == "--xstring";
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<r a=\"";
    (xstring ? xml::escape_xstring_attr_into : xml::escape_attr_into)(out, input);
    out += "\">";
    (xstring ? xml::escape_xstring_into : xml::escape_into)(out, input);
    out += "</r>";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
