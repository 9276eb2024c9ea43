// Times the reader on one package: unpacking, the whole read, and each output form.
// Usage: read_bench FILE.xlsx [ROUNDS]; prints the best time of each step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "brelvo_core/parse/read.hpp"
#include "brelvo_core/parse/serialize.hpp"
#include "brelvo_core/parse/unzip.hpp"

namespace parse = brelvo_core::parse;

namespace {

// Keeps the minimum, the round least disturbed by other activity. `size` is overwritten each round
// and ends with the last round's value; results a step destroys before returning are timed too.
double best_ms(int rounds, const std::function<std::size_t()>& step, std::size_t& size) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        size = step();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: read_bench FILE.xlsx [ROUNDS]\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration.
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // Parsed once outside the timings, both to stop on an unreadable package and to supply the
    // workbook that the serializing steps reuse.
    auto wb = parse::read::parse(data);
    if (!wb) {
        std::fprintf(stderr, "%s\n", std::string(parse::message(wb.error())).c_str());
        return 1;
    }
    std::size_t cells = 0;
    for (const auto& s : wb->sheets) {
        // Rows can differ in width, so widths are summed row by row.
        for (std::size_t r = 0; r < s.row_count(); ++r) cells += s.row_width(r);
    }
    std::printf("input %zu bytes, %zu cells\n", data.size(), cells);

    std::size_t size = 0;
    // `size` is captured by reference and read in the body, after the best_ms argument has set it.
    // Cells per millisecond divided by 1000 gives millions per second: 1,000,000 cells in 50 ms
    // prints 20.0.
    auto report = [&](const char* what, double ms, bool bytes_out) {
        std::printf("%-14s %9.1f ms  %7.1f Mcells/s", what, ms, cells / ms / 1000.0);
        if (bytes_out) std::printf("  %10zu bytes", size);
        std::printf("\n");
    };
    report("unzip", best_ms(rounds, [&] {
        auto e = parse::unzip::read_entries(data);
        std::size_t n = 0;
        for (const auto& x : *e) n += x.data.size();
        return n;
    }, size), true);
    // This step returns a sheet count, not bytes, so the size column is left out.
    report("read", best_ms(rounds, [&] { return parse::read::parse(data)->sheets.size(); }, size), false);
    report("json grid", best_ms(rounds, [&] { return parse::serialize::to_json_grid(*wb)->size(); }, size), true);
    report("json typed", best_ms(rounds, [&] { return parse::serialize::to_json_typed(*wb)->size(); }, size), true);
    report("csv", best_ms(rounds, [&] { return parse::serialize::to_csv(wb->sheets[0])->size(); }, size), true);
    report("markdown", best_ms(rounds, [&] { return parse::serialize::to_markdown(wb->sheets[0])->size(); }, size), true);
    // Parses afresh in every round, giving the full cost from package to text.
    report("read + csv", best_ms(rounds, [&] {
        auto w = parse::read::parse(data);
        return parse::serialize::to_csv(w->sheets[0])->size();
    }, size), true);
    return 0;
}
