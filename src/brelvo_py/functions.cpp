/*
 * Turns Python calls into core writes: arguments are matched, the input and the options dict
 * become records, the core renders them, and the finished file goes back as bytes. The helpers
 * return a PyResult, and a failed one has already left its Python exception pending, so callers
 * just pass py_err() on. The entry points differ in whether the input or the options are read
 * first, which decides the fault reported when both are bad. The writer factory renders nothing:
 * it checks its options and hands them to a new writer object.
 */
#include "brelvo_py/functions.hpp"

#include "brelvo_core/write/writer.hpp"
#include "brelvo_py/convert.hpp"
#include "brelvo_py/errors.hpp"
#include "brelvo_py/objects.hpp"
#include "brelvo_py/rows_input.hpp"
#include "brelvo_py/to_json.hpp"
#include "brelvo_py/utf8.hpp"
#include "brelvo_py/writer_class.hpp"

namespace brelvo_py {

namespace {

using brelvo_core::package::WriteResult;

// Matches (first, opts=None) and checks that opts is None or a dict.
PyResult<void> first_and_opts(const char* name, const char* first, PyObject* args, PyObject* kwargs,
                              PyObject** argv) {
    const char* const params[] = {first, "opts"};
    const Signature sig{name, params, 2, 1};
    if (auto m = match_args(sig, args, kwargs, argv); !m) return py_err();
    // None and a missing opts both become nullptr, which convert::write_options takes as default
    // options, so the callers have one case to handle.
    if (absent(argv[1])) argv[1] = nullptr;
    else if (!PyDict_Check(argv[1])) return argument_type_error("opts", argv[1], "dict");
    return {};
}

// Moves between the two ways of failing: a core error becomes the pending BrelvoError, a good
// result is moved out. The argument is spent either way.
PyResult<WriteResult> core_result(brelvo_core::Result<WriteResult>&& result) {
    if (!result) return errors::from_core(std::move(result.error()));
    return std::move(*result);
}

// Writes a decoded workbook, releasing its rows as they are rendered; a decoding fault is the
// core's SchemaViolation.
PyResult<WriteResult> write_book(brelvo_core::Decoded<brelvo_core::model::Workbook>&& book,
                                 const brelvo_core::model::WriteOptions& options) {
    if (!book) return errors::schema_violation(book.error().text());
    return core_result(brelvo_core::write(std::move(*book), options));
}

// The workbook's conversion faults come before the options are read, its decoding faults
// after.
PyResult<WriteResult> write_workbook(PyObject* workbook, PyObject* opts) {
    auto book = decode_object<brelvo_core::model::Workbook>(workbook);
    // Two layers can fail: the outer result is a conversion fault whose exception is pending
    // already, the inner one a decoding fault that write_book raises.
    if (!book) return py_err();
    auto options = convert::write_options(opts);
    if (!options) return py_err();
    return write_book(std::move(*book), *options);
}

PyResult<WriteResult> write_value(const char* name, PyObject* args, PyObject* kwargs) {
    PyObject* argv[2];
    if (auto a = first_and_opts(name, "workbook", args, kwargs, argv); !a) return py_err();
    return write_workbook(argv[0], argv[1]);
}

// Keeps the file alone and drops the diagnostics; write_full uses result_to_tuple instead to hand
// them out.
PyResult<Ref> file_bytes(PyResult<WriteResult>&& result) {
    if (!result) return py_err();
    return new_bytes(std::move(result->file));
}

}  // namespace

PyObject* py_write(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> { return file_bytes(write_value("write", args, kwargs)); });
}

PyObject* py_write_full(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> {
        auto result = write_value("write_full", args, kwargs);
        if (!result) return py_err();
        return result_to_tuple(std::move(*result));
    });
}

PyObject* py_write_from_json(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> {
        PyObject* argv[2];
        if (auto a = first_and_opts("write_from_json", "input", args, kwargs, argv); !a) return py_err();
        // Read before the input, so {"password": 1} raises its TypeError even when the input is
        // faulty as well.
        auto options = convert::write_options(argv[1]);
        if (!options) return py_err();
        // A str is JSON text for the core to parse; another object, such as a dict, is taken as
        // the workbook value itself.
        if (PyUnicode_Check(argv[0])) {
            if (auto text = utf8_of(argv[0])) {
                // The text is kept by `text`.
                return file_bytes(core_result(brelvo_core::write_from_json_str(text->text, *options)));
            }
            // Not UTF-8 (a lone surrogate): the value road reports it.
            PyErr_Clear();
        }
        auto book = decode_object<brelvo_core::model::Workbook>(argv[0]);
        if (!book) return py_err();
        return file_bytes(write_book(std::move(*book), *options));
    });
}

PyObject* py_write_rows(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> {
        PyObject* argv[2];
        if (auto a = first_and_opts("write_rows", "input", args, kwargs, argv); !a) return py_err();
        // Decoding faults are raised here too, before the options are read, whereas write raises
        // them after.
        auto input = decode_or_raise<RowsInput>(argv[0]);
        if (!input) return py_err();
        auto options = convert::write_options(argv[1]);
        if (!options) return py_err();
        // The members are moved into the core, so input must not be read after this call.
        return file_bytes(core_result(brelvo_core::write_rows(std::move(input->sheetName), std::move(input->columns),
                                                              std::move(input->rows), std::move(input->locale),
                                                              *options)));
    });
}

PyObject* py_create_writer(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> {
        static const char* const params[] = {"opts"};
        static const Signature sig{"create_writer", params, 1, 0};
        PyObject* argv[1];
        if (auto m = match_args(sig, args, kwargs, argv); !m) return py_err();
        PyObject* opts = absent(argv[0]) ? nullptr : argv[0];
        if (opts != nullptr && !PyDict_Check(opts)) return argument_type_error("opts", opts, "dict");
        std::optional<std::string> locale;
        if (opts != nullptr) {
            // A missing key leaves locale nullopt, as does having no opts; a key that is present
            // must hold a str, so None is an error.
            auto got = convert::opt_str(opts, "locale");
            if (!got) return py_err();
            locale = std::move(*got);
        }
        return new_writer_object(std::move(locale), opts);
    });
}

}  // namespace brelvo_py
