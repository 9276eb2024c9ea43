// Decoding speed of a generated workbook of 1,000,000 mixed cells, from JSON text and from a
// JsonValue tree (the form the Python module hands over). Prints the best of five runs.
//
//   decode_bench [rows [text|tree|dump]]   (10 cells a row; default 100000 rows, both decoders;
//                                          dump writes the generated workbook to stdout)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/write/validate.hpp"

namespace {

using namespace brelvo_core;
using Clock = std::chrono::steady_clock;

constexpr int kCellsPerRow = 10;
constexpr int kRuns = 5;

// A small deterministic generator, so every run decodes the same bytes.
struct Lcg {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(s >> 33);
    }
};

// One row of the ten column kinds a typical export holds: a name, an amount, a currency with
// its format, a percent, a date as text, a date serial with a format, a flag, a grouped
// integer, a styled label and a note that sometimes needs escapes.
void append_row(std::string& out, Lcg& g, std::size_t row) {
    char buf[256];
    const std::uint32_t a = g.next(), b = g.next(), c = g.next();
    std::snprintf(buf, sizeof buf,
                  "{\"cells\":[{\"type\":\"string\",\"value\":\"Customer %u\"},"
                  "{\"type\":\"number\",\"value\":%u.%02u},"
                  "{\"type\":\"currency\",\"value\":%u,\"currency\":{\"code\":\"EUR\",\"decimals\":2}},",
                  a % 1000000, b % 100000, c % 100, a % 10000000);
    out += buf;
    std::snprintf(buf, sizeof buf,
                  "{\"type\":\"percent\",\"value\":0.%03u,\"decimals\":1},"
                  "{\"type\":\"date\",\"value\":\"20%02u-%02u-%02u\"},"
                  "{\"type\":\"date\",\"value\":%u.%u,\"format\":{\"kind\":\"datetime\"}},",
                  b % 1000, 10 + a % 15, 1 + b % 12, 1 + c % 28, 40000 + a % 9000, c % 10);
    out += buf;
    std::snprintf(buf, sizeof buf,
                  "{\"type\":\"boolean\",\"value\":%s},"
                  "{\"type\":\"number\",\"value\":%u,\"format\":{\"decimals\":0,\"grouped\":true}},"
                  "{\"type\":\"string\",\"value\":\"Region %u\",\"style\":{\"font\":{\"bold\":true},\"fill\":\"#FFF2CC\"}},",
                  (a & 1) ? "true" : "false", b % 100000000, c % 50);
    out += buf;
    if (row % 16 == 0) {
        out += "{\"type\":\"string\",\"value\":\"Said \\\"ok\\\"\\nthen left\"}]}";
    } else {
        std::snprintf(buf, sizeof buf, "{\"type\":\"string\",\"value\":\"Order note %u\"}]}", b % 1000);
        out += buf;
    }
}

std::string make_workbook(std::size_t rows) {
    std::string out;
    out.reserve(rows * 460);
    out += "{\"schemaVersion\":\"1.0\",\"locale\":\"en-US\",\"sheets\":[{\"name\":\"Data\",";
    out += "\"columns\":[{\"key\":\"name\",\"width\":24},{\"key\":\"amount\",\"width\":12}],\"rows\":[";
    Lcg g;
    for (std::size_t r = 0; r < rows; ++r) {
        if (r) out += ',';
        append_row(out, g, r);
    }
    out += "],\"freeze\":{\"rows\":1}}]}";
    return out;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figure {
    const char* name;
    double best = 1e30;
};

void print(const Figure& f, std::size_t bytes, std::size_t cells) {
    std::printf("%-28s %10.1f %10.1f %10.1f\n", f.name, f.best * 1e3, bytes / f.best / 1e6, f.best * 1e9 / cells);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::size_t cells = rows * kCellsPerRow;
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool run_text = mode != "tree", run_tree = mode != "text";
    const std::string text = make_workbook(rows);
    if (mode == "dump") {
        // The generated workbook itself, for other tools.
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }

    Figure from_text{"from_json_str (text)"};
    Figure from_tree{"from_json_value (tree)"};
    Figure parse_tree{"parse_json_value (text->tree)"};
    for (int run = 0; run < kRuns; ++run) {
        if (run_text) {
            auto start = Clock::now();
            auto wb = validate::from_json_str(text);
            const double t = seconds_since(start);
            if (!wb) {
                std::fprintf(stderr, "text decode failed: %s\n", wb.error().message.c_str());
                return 1;
            }
            from_text.best = std::min(from_text.best, t);
        }
        if (run_tree && run_text) {
            auto start = Clock::now();
            auto tree = parse_json_value(text);
            parse_tree.best = std::min(parse_tree.best, seconds_since(start));
            if (!tree) {
                std::fprintf(stderr, "tree parse failed: %s\n", tree.error().text().c_str());
                return 1;
            }
            start = Clock::now();
            auto wb = validate::from_json_value(std::move(*tree));
            const double t = seconds_since(start);
            if (!wb) {
                std::fprintf(stderr, "tree decode failed: %s\n", wb.error().message.c_str());
                return 1;
            }
            from_tree.best = std::min(from_tree.best, t);
        }
    }

    if (!run_text) {
        // Trees alone (for profiling): all built first, then decoded one after the other.
        std::vector<JsonValue> trees;
        for (int run = 0; run < kRuns; ++run) {
            auto start = Clock::now();
            auto tree = parse_json_value(text);
            parse_tree.best = std::min(parse_tree.best, seconds_since(start));
            if (!tree) return 1;
            trees.push_back(std::move(*tree));
        }
        for (JsonValue& tree : trees) {
            auto start = Clock::now();
            auto wb = validate::from_json_value(std::move(tree));
            const double t = seconds_since(start);
            if (!wb) return 1;
            from_tree.best = std::min(from_tree.best, t);
        }
    }

    std::printf("%zu rows, %zu cells, %.1f MB of JSON; best of %d runs\n", rows, cells, text.size() / 1e6, kRuns);
    std::printf("%-28s %10s %10s %10s\n", "decoder", "ms", "MB/s", "ns/cell");
    if (run_text) print(from_text, text.size(), cells);
    if (run_tree) print(from_tree, text.size(), cells);
    if (run_tree) print(parse_tree, text.size(), cells);
    return 0;
}
