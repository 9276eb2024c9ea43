// Test driver: decodes the workbook on stdin from JSON text ("text") or, after parsing it
// into a JsonValue tree, from the tree ("tree"). Writes "ok", or the error code and message.
#include <iostream>
#include <iterator>
#include <string>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/write/validate.hpp"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "text";
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    brelvo_core::Result<brelvo_core::model::Workbook> wb;
    if (mode == "tree") {
        auto tree = brelvo_core::parse_json_value(input);
        if (!tree) {
            std::cout << "unparsed\n" << tree.error().text();
            return 0;
        }
        wb = brelvo_core::validate::from_json_value(std::move(*tree));
    } else {
        wb = brelvo_core::validate::from_json_str(input);
    }
    if (wb) {
        std::cout << "ok\n";
    } else {
        std::cout << brelvo_core::error::code_name(wb.error().code) << "\n" << wb.error().message;
    }
    return 0;
}
