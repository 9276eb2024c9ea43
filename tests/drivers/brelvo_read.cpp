// Test driver: .xlsx bytes on stdin, one output form on stdout.
//   brelvo_read grid|typed        all sheets as JSON
//   brelvo_read csv|md [SHEET]    one sheet (the first when no name is given)
//   brelvo_read --batch           stdin holds packages as [u32 length][bytes]; each is read
//                                 and written in all four forms, and one line per package
//                                 says "ok" or the first error's text
// A read or output error prints its message to stderr and exits with status 1; a usage
// fault exits with status 2.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "brelvo_core/parse/read.hpp"
#include "brelvo_core/parse/serialize.hpp"

namespace parse = brelvo_core::parse;

namespace {

int batch(const std::string& in) {
    std::size_t p = 0;
    while (p + 4 <= in.size()) {
        std::uint32_t len = 0;
        for (int i = 0; i < 4; ++i) len |= std::uint32_t(std::uint8_t(in[p + i])) << (8 * i);
        p += 4;
        const std::string_view data = std::string_view(in).substr(p, len);
        p += len;
        auto wb = parse::read::parse(data);
        std::string_view result = "ok";
        if (!wb) {
            result = parse::message(wb.error());
        } else {
            std::expected<std::string, parse::ParseError> outs[] = {parse::serialize::to_json_grid(*wb), parse::serialize::to_json_typed(*wb)};
            for (auto& o : outs) {
                if (!o) result = parse::message(o.error());
            }
            for (const auto& s : wb->sheets) {
                auto c = parse::serialize::to_csv(s);
                auto m = parse::serialize::to_markdown(s);
                if (!c) result = parse::message(c.error());
                if (!m) result = parse::message(m.error());
            }
        }
        std::fwrite(result.data(), 1, result.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--batch") {
        std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        return batch(in);
    }
    if (argc < 2) {
        std::cerr << "usage: brelvo_read grid|typed|csv|md [SHEET]\n";
        return 2;
    }
    const std::string_view form = argv[1];
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto wb = parse::read::parse(in);
    if (!wb) {
        std::cerr << parse::message(wb.error()) << "\n";
        return 1;
    }
    std::expected<std::string, parse::ParseError> out;
    if (form == "grid") {
        out = parse::serialize::to_json_grid(*wb);
    } else if (form == "typed") {
        out = parse::serialize::to_json_typed(*wb);
    } else if (form == "csv" || form == "md") {
        const parse::read::ParsedSheet* pick = nullptr;
        for (const auto& s : wb->sheets) {
            if (argc < 3 || s.name == argv[2]) {
                pick = &s;
                break;
            }
        }
        if (pick == nullptr) {
            std::cerr << "no such sheet\n";
            return 1;
        }
        out = form == "csv" ? parse::serialize::to_csv(*pick) : parse::serialize::to_markdown(*pick);
    } else {
        std::cerr << "unknown form\n";
        return 2;
    }
    if (!out) {
        std::cerr << parse::message(out.error()) << "\n";
        return 1;
    }
    std::fwrite(out->data(), 1, out->size(), stdout);
    return 0;
}
