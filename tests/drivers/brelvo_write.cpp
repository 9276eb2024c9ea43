// Test driver: a workbook as JSON (a file argument, or stdin) becomes package bytes on
// stdout; lints go to stderr as "Code: message" lines. An error prints "Code: message" on
// stderr and exits 1. Flags: --stream (write through the streaming writer), --title,
// --author, --subject, --company, --password (each followed by its value).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "brelvo_core/error.hpp"
#include "brelvo_core/write/lints.hpp"
#include "brelvo_core/write/validate.hpp"
#include "brelvo_core/write/writer.hpp"

namespace {

int report(const brelvo_core::BrelvoError& e) {
    std::cerr << brelvo_core::error::code_name(e.code) << ": " << e.message << "\n";
    return 1;
}

// Decodes and validates the whole JSON first, then feeds the writer sheet by sheet and row by row.
// The first error ends the run, and finish is not reached.
brelvo_core::Result<brelvo_core::WriteResult> stream(std::string_view json, const brelvo_core::model::WriteOptions& opts) {
    auto wb = brelvo_core::validate::from_json_str(json);
    if (!wb) return std::unexpected(wb.error());
    auto w = brelvo_core::writer::WorkbookWriter::create(wb->locale, opts);
    for (auto& sheet : wb->sheets) {
        // The rows are taken out before the sheet is handed over, so start_sheet receives none and
        // they arrive only through write_row. A moved-from container has no guaranteed content,
        // hence the explicit clear.
        auto rows = std::move(sheet.rows);
        sheet.rows.clear();
        if (auto ok = w.start_sheet(std::move(sheet)); !ok) return std::unexpected(ok.error());
        for (const auto& row : rows)
            if (auto ok = w.write_row(row); !ok) return std::unexpected(ok.error());
    }
    // finish is called on an rvalue, so the writer must not be used afterwards.
    return std::move(w).finish();
}

}  // namespace

int main(int argc, char** argv) {
    brelvo_core::model::WriteOptions opts;
    bool streaming = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Advancing i here makes the loop skip the value, so it is not read as a flag: "--title
        // --stream" sets the title to "--stream" and leaves streaming off.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value after " << a << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // Whatever matches no flag is taken as the input path, and a later one replaces an earlier
        // one.
        if (a == "--stream") streaming = true;
        else if (a == "--title") opts.meta.title = value();
        else if (a == "--author") opts.meta.author = value();
        else if (a == "--subject") opts.meta.subject = value();
        else if (a == "--company") opts.meta.company = value();
        else if (a == "--password") opts.password = value();
        else path = std::string(a);
    }
    std::string json;
    if (path.empty() || path == "-") {
        json.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "cannot read " << path << "\n";
            return 2;
        }
        json.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Both routes give the same result type, so error, lint and output handling below is shared.
    auto result = streaming ? stream(json, opts) : brelvo_core::write_from_json_str(json, opts);
    if (!result) return report(result.error());
    // Lints do not change the exit status, and stderr keeps them out of the package bytes.
    for (const auto& lint : result->diagnostics)
        std::cerr << brelvo_core::error::lint_code_name(lint.code) << ": " << lint.message << "\n";
    // The package is the pieces joined in order. Writing by length keeps zero bytes, which a
    // package can contain.
    for (const std::string& piece : result->file.pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
    return 0;
}
