/*
 * Turns the bytes of a workbook into one Python str of JSON, CSV or Markdown. py_parse runs the
 * work inside guarded: run matches and converts the arguments, read_as reads the workbook and
 * chooses a serializer, and text_result makes the str. Reader faults travel as ParseError values
 * until read_error turns them into the Python error. Memory running out during the read or while
 * the str is made takes that same path, as TooLarge.
 */
#include "brelvo_py/parse.hpp"

#include <expected>
#include <string>

#include "brelvo_core/parse/serialize.hpp"
#include "brelvo_py/errors.hpp"
#include "brelvo_py/utf8.hpp"

namespace brelvo_py {

namespace {

namespace read = brelvo_core::parse::read;
namespace serialize = brelvo_core::parse::serialize;
using brelvo_core::ErrorCode;
using brelvo_core::parse::ParseError;

// An optional str argument; nullopt when absent or None. The view lives as long as `keep`
// and the argument object.
PyResult<std::optional<std::string_view>> optional_text(const char* name, PyObject* arg, Ref& keep) {
    // The two layers of the result differ: a failed PyResult means an exception is pending, an
    // empty optional means there was no argument. An empty str is still a value, so sheet="" looks
    // for a sheet with an empty name.
    if (absent(arg)) return std::optional<std::string_view>();
    if (!PyUnicode_Check(arg)) return argument_type_error(name, arg, "str");
    auto text = utf8_of(arg);
    if (!text) return py_err();
    // The view may point into the object this Ref holds, so the caller has to own it before the
    // local result goes away.
    keep = std::move(text->keep);
    return std::optional<std::string_view>(text->text);
}

std::unexpected<PyErrSet> read_error(ParseError error) {
    return errors::from_core(brelvo_core::parse::to_brelvo_error(error));
}

PyResult<Ref> text_result(std::expected<std::string, ParseError>&& text) {
    if (!text) return read_error(text.error());
    auto str = new_str(*text);
    // An interpreter short of memory for the text is past the budget like the reader itself.
    if (!str && PyErr_ExceptionMatches(PyExc_MemoryError)) {
        PyErr_Clear();
        return read_error(ParseError::TooLarge);
    }
    return str;
}

enum class Format { Json, Csv, Markdown };

// Names match exactly and by case: "CSV" gives nullopt, while "md" and "markdown" mean the same.
std::optional<Format> format_of(std::string_view text) {
    if (text == "json") return Format::Json;
    if (text == "csv") return Format::Csv;
    if (text == "md" || text == "markdown") return Format::Markdown;
    return std::nullopt;
}

PyResult<Ref> read_as(std::string_view data, std::string_view format_name, std::optional<std::string_view> sheet_name,
                      bool typed) {
    // The whole package is read first, so a damaged one reports that even beside a bad format.
    auto workbook = read::parse(data);
    if (!workbook) return read_error(workbook.error());

    const std::optional<Format> format = format_of(format_name);
    if (!format) {
        return errors::schema_violation("unknown parse format " + brelvo_core::error::debug_quote(format_name));
    }
    // JSON takes the workbook as a whole, so `sheet_name` is not looked at here and an unknown
    // sheet raises nothing. In turn, `typed` has no effect on the other two formats.
    if (*format == Format::Json) {
        return text_result(typed ? serialize::to_json_typed(*workbook) : serialize::to_json_grid(*workbook));
    }
    // `picked` holds a pointer into workbook->sheets, so the workbook has to stay alive until the
    // serializer returns.
    auto picked = parse_pick(workbook->sheets, sheet_name);
    if (!picked) return errors::from_core(std::move(picked.error()));
    return text_result(*format == Format::Csv ? serialize::to_csv(**picked) : serialize::to_markdown(**picked));
}

PyResult<Ref> run(PyObject* args, PyObject* kwargs) {
    static const char* const params[] = {"data", "format", "sheet", "typed"};
    static const Signature sig{"parse", params, 4, 1};
    PyObject* argv[4] = {nullptr, nullptr, nullptr, nullptr};
    if (auto m = match_args(sig, args, kwargs, argv); !m) return py_err();

    // Every argument is converted before any work, whatever the format will make of it.
    if (!PyBytes_Check(argv[0])) return argument_type_error("data", argv[0], "bytes");
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(argv[0], &bytes, &size) != 0) return py_err();
    // A view of the bytes object's own buffer, not a copy. The size is passed along because the
    // data may contain zero bytes.
    const std::string_view data(bytes, static_cast<std::size_t>(size));

    Ref format_keep;
    auto format_text = optional_text("format", argv[1], format_keep);
    if (!format_text) return py_err();
    Ref sheet_keep;
    auto sheet_name = optional_text("sheet", argv[2], sheet_keep);
    if (!sheet_name) return py_err();
    bool typed = false;
    // Only an omitted `typed` keeps the default; None goes to to_bool like another value.
    if (argv[3] != nullptr) {
        auto b = to_bool(argv[3]);
        if (!b) {
            // A TypeError is replaced by one that names the argument; other exceptions are passed
            // on as they are.
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) return py_err();
            PyErr_Clear();
            return argument_type_error("typed", argv[3], "bool");
        }
        typed = *b;
    }

    try {
        return read_as(data, format_text->value_or("json"), *sheet_name, typed);
    } catch (const std::bad_alloc&) {
        // Memory running out anywhere in a read ends it as the reader's budget does.
        return read_error(ParseError::TooLarge);
    }
}

}  // namespace

brelvo_core::Result<const read::ParsedSheet*> parse_pick(std::span<const read::ParsedSheet> sheets,
                                                         std::optional<std::string_view> name) {
    // An empty workbook gives this message only when no name was asked for. With a name the loop
    // finds nothing and the answer is "no sheet named".
    if (!name) {
        if (sheets.empty()) return brelvo_core::fail(ErrorCode::SchemaViolation, "workbook has no sheets");
        return &sheets.front();
    }
    for (const read::ParsedSheet& sheet : sheets) {
        if (sheet.name == *name) return &sheet;
    }
    return brelvo_core::fail(ErrorCode::SchemaViolation, "no sheet named " + brelvo_core::error::debug_quote(*name));
}

PyObject* py_parse(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> { return run(args, kwargs); });
}

}  // namespace brelvo_py
