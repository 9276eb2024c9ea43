// The rows of one sheet rendered into its body, on several threads when the sheet is large.
//
// A large sheet is rendered speculatively: after a first stretch of rows on the calling
// thread, the rest is cut into contiguous shares that worker threads take in row order, each
// thread rendering with its own copy of the style table and column cache. A share holds exactly the text the sequential rendering writes for as long
// as its copy of the table does not grow: every style it looks up already has its index in the
// real table, and the column cache only saves work. A share whose copy grows (a style seen
// there first) or that fails stops at that row; the rows from there are rendered again on the
// calling thread with the real table, so the style table, the lints and their order, and the
// error are always those of the sequential rendering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "brelvo_core/error.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/options.hpp"
#include "brelvo_core/style.hpp"
#include "brelvo_core/worksheet.hpp"

namespace brelvo_core::render {

// How a rendering went, for tests: rounds of workers started, rows taken from the workers and
// rows rendered on the calling thread.
struct Stats {
    std::size_t rounds = 0;
    std::size_t speculated_rows = 0;
    std::size_t sequential_rows = 0;
};

// When the rows of a sheet are worth splitting over threads. The defaults suit the writer;
// tests lower them to drive small sheets down the parallel road.
struct Tuning {
    // A stretch of rows with fewer cells than this renders on the calling thread.
    std::size_t parallel_cells = std::size_t(1) << 16;
    // Each worker gets at least this many cells.
    std::size_t cells_per_worker = std::size_t(1) << 14;
    // At most this many workers (besides the machine's own limit).
    std::size_t max_workers = std::numeric_limits<std::size_t>::max();
    // A share holds at least this many cells per entry of the style table and column cache
    // each worker copies (0: no such bound).
    std::size_t cells_per_entry = 4;
    // The rows holding the first 1/64 of the cells, and at least this many rows (at most 1/8
    // of them), render on the calling thread before any worker starts, so the styles of the
    // sheet are mostly in the table by then.
    std::size_t prefix_rows = 512;
    // Filled in when set.
    Stats* stats = nullptr;
};

// Renders every row of `sheet` (row_xml at its position) into a body, with `styles`, `diags`
// and the sheet's column cache as the sequential rendering uses them. `header_size` is the
// length of the sheet's text before its rows: a body that would make the sheet part 4 GiB or
// more fails with SchemaViolation at the row that reaches it. Other failures are row_xml's.
Result<worksheet::Body> render_rows(const model::Sheet& sheet, std::uint64_t header_size, std::string_view locale,
                                    style::StyleTable& styles, error::Diagnostics& diags,
                                    const Tuning& tuning = {});

}  // namespace brelvo_core::render
