// Writer benchmark: one case per process run, so that the peak resident memory is the case's
// own. Prints one line: case, cells, total (wall) seconds, processor seconds inside the writer,
// cells per second (by the latter), file bytes, peak and baseline resident memory and peak
// address space (MiB), and the bound of this machine for the file: the processor seconds of
// writing its bytes once into fresh memory and taking their CRC-32.
//   brelvo_bench <case> <output file>
// Cases: mixed-stream, mixed-oneshot, sheets-stream (the mixed rows in sheets of five),
// wide-stream (this library); mixed-peer, wide-peer (the peer library in its constant-memory
// mode, when built with it).
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/model.hpp"
#include "brelvo_core/write/crc32.hpp"
#include "brelvo_core/write/lints.hpp"
#include "brelvo_core/write/writer.hpp"
#include "brelvo_core/write/zip.hpp"

#ifdef BRELVO_BENCH_PEER
#include <xlsxwriter.h>
#endif

namespace m = brelvo_core::model;

namespace {

// The mixed cases hold 100,000 × 10 = 1,000,000 cells and the wide one 200 × 16,384 = 3,276,800.
// The rate is cells per second, so cases of different size can be compared. kMixedCols must equal
// the number of cells mixed_template() builds, since main() counts cells from it.
constexpr std::uint32_t kMixedRows = 100000;
constexpr std::uint32_t kMixedCols = 10;
constexpr std::uint32_t kSheetRows = 5;  // the same rows in 20,000 sheets
constexpr std::uint32_t kWideRows = 200;
constexpr std::uint32_t kWideCols = 16384;

// The key includes its colon, as in "VmRSS:", so that it matches one field only. Parsing starts
// one character past it, and strtod skips the remaining blanks and stops at the unit: "VmRSS:
// 20480 kB" gives 20.0 MiB. A key that is not found, or a status file that cannot be opened, gives
// 0.
double status_mib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::strtod(line.c_str() + n + 1, nullptr) / 1024.0;
    return 0;
}

// Three parallel lists with one index per day: entry 59 is "2024-02-29", month 2, day 29. The text
// serves this library's cells, the month and day numbers the peer's, so both write the same date.
// 2024 is a leap year, hence 366 entries.
struct Dates {
    std::vector<std::string> text;  // "2024-MM-DD", one per day of 2024
    std::vector<int> month, day;
    Dates() {
        static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        for (int mo = 1; mo <= 12; ++mo)
            for (int d = 1; d <= kDays[mo - 1]; ++d) {
                char buf[16];
                // The remainders leave these values as they are (at most 12 and 31) and bound each
                // field to two digits, so the text is ten characters and fits the buffer.
                std::snprintf(buf, sizeof buf, "2024-%02d-%02d", mo % 100, d % 100);
                text.emplace_back(buf);
                month.push_back(mo);
                day.push_back(d);
            }
    }
};

// Built on the first call and shared afterwards. main() makes that call before it reads the
// baseline, so the table's cost falls neither into the measured time nor into the growth over the
// baseline.
const Dates& dates() {
    static const Dates d;
    return d;
}

// The values of mixed row i: the same for both libraries.
struct Mixed {
    // Room for the longest possible text: "Item 4294967295" is 15 characters plus the terminator.
    char item[16];
    double integer, fraction, percent, serial, small;
    // Hundredths of the currency unit: row 3 has 411, which the peer run divides by 100 to write
    // 4.11.
    std::int64_t amount;
    std::size_t date;
    bool flag;
    const char* word;
};

// Depends on i alone, so a second pass over the rows repeats the same data. Row 367, for example,
// has fraction 550.75, amount 50279, percent 0.67, date index 1 ("2024-01-02"), serial 45367.5,
// flag false and word "ok".
Mixed mixed(std::uint32_t i) {
    Mixed v{};
    std::snprintf(v.item, sizeof v.item, "Item %u", i);
    v.integer = i;
    v.fraction = i * 1.5 + 0.25;
    v.amount = std::int64_t(i) * 137;
    v.percent = (i % 100) / 100.0;
    v.date = i % dates().text.size();
    v.serial = 45000 + (i % 1000) + 0.5;
    v.flag = i % 2 == 0;
    v.word = i % 3 ? "ok" : "no";
    v.small = i * 0.001;
    return v;
}

// Sets the kind and format of each of the ten cells once; fill_mixed() then replaces values only,
// so no format record is allocated per row. The order of the cells here is a contract with the
// indexes there.
m::Row mixed_template() {
    m::Row r;
    auto numfmt = std::make_unique<m::NumberFormat>();
    numfmt->decimals = 2;
    auto currency = std::make_unique<m::CurrencyFormat>();
    currency->code = "EUR";
    auto datetime = std::make_unique<m::DateFormat>();
    datetime->kind = m::DateKind::Datetime;
    r.cells.push_back(m::Cell{m::Cell::String{"", nullptr}});
    r.cells.push_back(m::Cell{m::Cell::Number{0, nullptr, nullptr}});
    r.cells.push_back(m::Cell{m::Cell::Number{0, std::move(numfmt), nullptr}});
    r.cells.push_back(m::Cell{m::Cell::Currency{0, std::move(currency), nullptr}});
    r.cells.push_back(m::Cell{m::Cell::Percent{0, 1, nullptr}});
    r.cells.push_back(m::Cell{m::Cell::Date{m::DateValue{m::DateValue::Text{""}}, nullptr, nullptr}});
    r.cells.push_back(m::Cell{m::Cell::Date{m::DateValue{m::DateValue::Serial{0}}, std::move(datetime), nullptr}});
    r.cells.push_back(m::Cell{m::Cell::Boolean{false, nullptr}});
    r.cells.push_back(m::Cell{m::Cell::String{"", nullptr}});
    r.cells.push_back(m::Cell{m::Cell::Number{0, nullptr, nullptr}});
    return r;
}

// Each std::get names the alternative mixed_template() put at that index and throws
// std::bad_variant_access on any other, so a column changed in one function must be changed in the
// other, and in run_peer() to keep the two libraries' data equal.
void fill_mixed(m::Row& r, std::uint32_t i) {
    Mixed v = mixed(i);
    std::get<m::Cell::String>(r.cells[0].v).value = v.item;
    std::get<m::Cell::Number>(r.cells[1].v).value = v.integer;
    std::get<m::Cell::Number>(r.cells[2].v).value = v.fraction;
    std::get<m::Cell::Currency>(r.cells[3].v).value = v.amount;
    std::get<m::Cell::Percent>(r.cells[4].v).value = v.percent;
    // A date cell holds a variant inside a variant: cell 5 was made with the Text form and cell 6
    // with the Serial form, and each keeps its form for all rows.
    std::get<m::DateValue::Text>(std::get<m::Cell::Date>(r.cells[5].v).value.v).value = dates().text[v.date];
    std::get<m::DateValue::Serial>(std::get<m::Cell::Date>(r.cells[6].v).value.v).value = v.serial;
    std::get<m::Cell::Boolean>(r.cells[7].v).value = v.flag;
    std::get<m::Cell::String>(r.cells[8].v).value = v.word;
    std::get<m::Cell::Number>(r.cells[9].v).value = v.small;
}

// Wide rows: numbers, with a short text every fourth cell.
void fill_wide(m::Row& r, std::uint32_t i) {
    for (std::uint32_t k = 0; k < kWideCols; ++k) {
        if (k % 4 == 3) {
            // k is odd in these columns, so the word depends on the row alone: row 0 has "east" in
            // all its text cells, row 1 "west".
            std::get<m::Cell::String>(r.cells[k].v).value = (i + k) % 2 ? "east" : "west";
        } else {
            std::get<m::Cell::Number>(r.cells[k].v).value = double(i) * 0.5 + k;
        }
    }
}

// Must use the same k % 4 == 3 rule as fill_wide(), which picks the variant alternative by it. A
// row gets 4,096 text cells and 12,288 number cells.
m::Row wide_template() {
    m::Row r;
    r.cells.reserve(kWideCols);
    for (std::uint32_t k = 0; k < kWideCols; ++k) {
        if (k % 4 == 3) {
            r.cells.push_back(m::Cell{m::Cell::String{"", nullptr}});
        } else {
            r.cells.push_back(m::Cell{m::Cell::Number{0, nullptr, nullptr}});
        }
    }
    return r;
}

// Does not return, so callers may use the result right after the check. The message goes to
// stderr, which keeps stdout for the one result line.
void die(const brelvo_core::BrelvoError& e) {
    std::fprintf(stderr, "%s: %s\n", std::string(brelvo_core::error::code_name(e.code)).c_str(), e.message.c_str());
    std::exit(1);
}

// The pieces written in order form the file, with no joined copy that would raise the peak memory.
// Called after the CoreTimer scopes have closed, so file output stays out of the core time. The
// size returned is the archive's own figure, or 0 when the file cannot be opened.
std::size_t save(const brelvo_core::zip::Archive& file, const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    for (const std::string& piece : file.pieces) std::fwrite(piece.data(), 1, piece.size(), f);
    std::fclose(f);
    return static_cast<std::size_t>(file.size);
}

// Processor seconds of this process: the measure of work, unaffected by other processes
// taking turns on the machine.
double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Processor seconds spent inside the library's calls: the row loop minus the same loop making
// the data alone, plus finishing. Zero for the peer, whose work is its whole run.
double g_core = 0;

// Adds its scope's processor time to g_core on destruction. The sign is read only then, so it may
// be set after construction. With 0.03 s for the data alone, 0.25 s for the row loop and 0.05 s
// for finishing, g_core ends at -0.03 + 0.25 + 0.05 = 0.27.
struct CoreTimer {
    double t0 = cpu_now();
    double sign = 1;
    ~CoreTimer() { g_core += sign * (cpu_now() - t0); }
};

// The rows in one sheet, or in sheets of `per_sheet` rows each when it is not 0.
std::size_t run_stream(bool wide, const char* path, std::uint32_t per_sheet = 0) {
    auto w = brelvo_core::writer::WorkbookWriter::create(std::nullopt, {});
    // The sheet number comes from the row index: with five rows a sheet, row 0 opens "Data0" and
    // row 5 "Data1". With per_sheet 0 the plain name is kept, and this also avoids a division by
    // zero.
    auto open = [&](std::uint32_t i) {
        m::Sheet sheet;
        sheet.name = wide ? "Wide" : "Data";
        if (per_sheet != 0) sheet.name += std::to_string(i / per_sheet);
        if (auto ok = w.start_sheet(std::move(sheet)); !ok) die(ok.error());
    };
    // The first sheet is opened outside the timers; later ones are opened inside the timed row
    // loop and count as core time.
    open(0);
    m::Row r = wide ? wide_template() : mixed_template();
    const std::uint32_t rows = wide ? kWideRows : kMixedRows;
    {
        // This pass must fill the rows exactly as the timed pass below does, since its time is
        // subtracted as the cost of making the data. The braces end this timer before the next one
        // starts.
        CoreTimer data_only;
        data_only.sign = -1;
        for (std::uint32_t i = 0; i < rows; ++i) {
            if (wide) {
                fill_wide(r, i);
            } else {
                fill_mixed(r, i);
            }
        }
    }
    {
        CoreTimer t;
        for (std::uint32_t i = 0; i < rows; ++i) {
            if (wide) {
                fill_wide(r, i);
            } else {
                fill_mixed(r, i);
            }
            // The new sheet opens before its first row is written. Row 0 is left out because
            // open(0) has already run; the last switch is at row 99,995, to sheet 19,999.
            if (per_sheet != 0 && i != 0 && i % per_sheet == 0) open(i);
            if (auto ok = w.write_row(r); !ok) die(ok.error());
        }
    }
    // Declared outside the timed block so that it outlives the timer: neither the error check, the
    // saving nor the release of the archive is counted.
    brelvo_core::Result<brelvo_core::WriteResult> result;
    {
        CoreTimer t;
        result = std::move(w).finish();
    }
    if (!result) die(result.error());
    return save(result->file, path);
}

// Builds the whole workbook before the single write call. The rows in memory therefore show in the
// peak, while the time to build them stays out of g_core.
std::size_t run_oneshot(const char* path) {
    m::Workbook wb;
    m::Sheet sheet;
    sheet.name = "Data";
    m::Row r = mixed_template();
    sheet.rows.reserve(kMixedRows);
    for (std::uint32_t i = 0; i < kMixedRows; ++i) {
        fill_mixed(r, i);
        // The template row is reused, so each cell is rebuilt with a format record of its own
        // instead of moving the template's away.
        m::Row copy;
        copy.cells.reserve(r.cells.size());
        for (const m::Cell& c : r.cells) {
            copy.cells.push_back(std::visit(
                [](const auto& x) -> m::Cell {
                    using T = std::decay_t<decltype(x)>;
                    // The alternatives take different members, so if constexpr must discard the
                    // branches that do not fit T for the visitor to compile. An optional format is
                    // cloned only when present; the currency record is dereferenced without a
                    // test, which relies on mixed_template() setting it. Styles are left null, as
                    // they are in the template.
                    if constexpr (std::is_same_v<T, m::Cell::String>) return m::Cell{T{x.value, nullptr}};
                    else if constexpr (std::is_same_v<T, m::Cell::Number>)
                        return m::Cell{T{x.value, x.format ? std::make_unique<m::NumberFormat>(*x.format) : nullptr, nullptr}};
                    else if constexpr (std::is_same_v<T, m::Cell::Currency>)
                        return m::Cell{T{x.value, std::make_unique<m::CurrencyFormat>(*x.currency), nullptr}};
                    else if constexpr (std::is_same_v<T, m::Cell::Percent>) return m::Cell{T{x.value, x.decimals, nullptr}};
                    else if constexpr (std::is_same_v<T, m::Cell::Date>)
                        return m::Cell{T{x.value, x.format ? std::make_unique<m::DateFormat>(*x.format) : nullptr, nullptr}};
                    else if constexpr (std::is_same_v<T, m::Cell::Boolean>) return m::Cell{T{x.value, nullptr}};
                    else return m::Cell{T{nullptr}};
                },
                c.v));
        }
        sheet.rows.push_back(std::move(copy));
    }
    wb.sheets.push_back(std::move(sheet));
    brelvo_core::Result<brelvo_core::WriteResult> result;
    {
        CoreTimer t;
        result = brelvo_core::write(wb, {});
    }
    if (!result) die(result.error());
    return save(result->file, path);
}

// What any writer of this file must at least do: write its bytes once into fresh memory and
// take their CRC-32. Processor seconds.
double bound_seconds(const char* path) {
    // The file is read completely before the clock starts, so reading it is no part of the bound.
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::string bytes;
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    // Mapped afresh, so its page faults count as they do for a new file.
    const double t0 = cpu_now();
    // The extra byte keeps the length above zero for an empty file, since mmap refuses a length of
    // 0.
    void* map = mmap(nullptr, bytes.size() + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return 0;
    char* out = static_cast<char*>(map);
    std::memcpy(out, bytes.data(), bytes.size());
    // The volatile store makes the checksum an observable result, so the compiler cannot drop the
    // computation being timed.
    volatile std::uint32_t crc = brelvo_core::zip::crc32(std::string_view(out, bytes.size()));
    (void)crc;
    // Taken before munmap, so giving the pages back is not counted.
    const double t = cpu_now() - t0;
    munmap(map, bytes.size() + 1);
    return t;
}

#ifdef BRELVO_BENCH_PEER
// The peer writes its file itself, so the size has to be read back from disk. A file that cannot
// be opened or measured gives 0.
std::size_t file_size(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n < 0 ? 0 : std::size_t(n);
}

// Cells are written row by row from the top: in constant-memory mode the peer flushes a row once a
// later one begins, and cells added to an earlier row afterwards would be lost.
std::size_t run_peer(bool wide, const char* path) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>("/tmp");
    lxw_workbook* wb = workbook_new_opt(path, &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, wide ? "Wide" : "Data");
    if (wide) {
        for (std::uint32_t i = 0; i < kWideRows; ++i)
            for (std::uint32_t k = 0; k < kWideCols; ++k) {
                if (k % 4 == 3) {
                    worksheet_write_string(ws, i, lxw_col_t(k), (i + k) % 2 ? "east" : "west", nullptr);
                } else {
                    worksheet_write_number(ws, i, lxw_col_t(k), double(i) * 0.5 + k, nullptr);
                }
            }
    } else {
        // Created once before the loop and shared by all rows, as the template's formats are in
        // this library's runs.
        lxw_format* fixed2 = workbook_add_format(wb);
        format_set_num_format(fixed2, "#,##0.00");
        lxw_format* euro = workbook_add_format(wb);
        format_set_num_format(euro, "\"\xE2\x82\xAC\"#,##0.00");
        lxw_format* pct1 = workbook_add_format(wb);
        format_set_num_format(pct1, "0.0%");
        lxw_format* date = workbook_add_format(wb);
        format_set_num_format_index(date, 14);
        lxw_format* datetime = workbook_add_format(wb);
        format_set_num_format_index(datetime, 22);
        for (std::uint32_t i = 0; i < kMixedRows; ++i) {
            Mixed v = mixed(i);
            worksheet_write_string(ws, i, 0, v.item, nullptr);
            worksheet_write_number(ws, i, 1, v.integer, nullptr);
            worksheet_write_number(ws, i, 2, v.fraction, fixed2);
            worksheet_write_number(ws, i, 3, double(v.amount) / 100.0, euro);
            worksheet_write_number(ws, i, 4, v.percent, pct1);
            lxw_datetime dt{2024, std::uint8_t(dates().month[v.date]), std::uint8_t(dates().day[v.date]), 0, 0, 0};
            worksheet_write_datetime(ws, i, 5, &dt, date);
            worksheet_write_number(ws, i, 6, v.serial, datetime);
            worksheet_write_boolean(ws, i, 7, v.flag, nullptr);
            worksheet_write_string(ws, i, 8, v.word, nullptr);
            worksheet_write_number(ws, i, 9, v.small, nullptr);
        }
    }
    // Closing assembles and writes the file and frees the workbook, so it must come before
    // file_size(), and no handle taken from wb may be used after it.
    if (workbook_close(wb) != LXW_NO_ERROR) {
        std::fprintf(stderr, "peer library failed\n");
        std::exit(1);
    }
    return file_size(path);
}
#endif

}  // namespace

// Takes the baselines, runs the one case named, then reads the clocks and memory peaks before
// anything else can disturb them. Bad usage or an unknown case exits with 2, a failure inside a
// case with 1.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: brelvo_bench <case> <output file>\n");
        return 2;
    }
    std::string_view which = argv[1];
    const char* path = argv[2];
    dates();
    double baseline = status_mib("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    double cpu_start = cpu_now();
    std::size_t bytes = 0;
    std::uint64_t cells = 0;
    if (which == "mixed-stream") {
        bytes = run_stream(false, path);
        cells = std::uint64_t(kMixedRows) * kMixedCols;
    } else if (which == "sheets-stream") {
        bytes = run_stream(false, path, kSheetRows);
        cells = std::uint64_t(kMixedRows) * kMixedCols;
    } else if (which == "wide-stream") {
        bytes = run_stream(true, path);
        cells = std::uint64_t(kWideRows) * kWideCols;
    } else if (which == "mixed-oneshot") {
        bytes = run_oneshot(path);
        cells = std::uint64_t(kMixedRows) * kMixedCols;
#ifdef BRELVO_BENCH_PEER
    } else if (which == "mixed-peer") {
        bytes = run_peer(false, path);
        cells = std::uint64_t(kMixedRows) * kMixedCols;
    } else if (which == "wide-peer") {
        bytes = run_peer(true, path);
        cells = std::uint64_t(kWideRows) * kWideCols;
#endif
    } else {
        std::fprintf(stderr, "unknown case %s\n", argv[1]);
        return 2;
    }
    // Wall time covers the whole case, including the data-only pass of the stream runs and saving
    // the file, so it can be well above the core time.
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double peak = status_mib("VmHWM:");
    // The peer's work cannot be told apart from its file writing: its core time is its whole
    // processor time.
    double core = g_core != 0 ? g_core : cpu_now() - cpu_start;
    // Stored before the printf below, like the resident peak: bound_seconds() runs as one of its
    // arguments and holds the file twice, in a string and in a mapping, which could raise both
    // peaks.
    const double vm_peak = status_mib("VmPeak:");
    std::printf("%s %llu %.4f %.4f %.0f %zu %.1f %.1f %.1f %.4f\n", argv[1], static_cast<unsigned long long>(cells),
                secs, core, double(cells) / core, bytes, peak, baseline, vm_peak, bound_seconds(path));
    return 0;
}
