/*
 * Puts the core's streaming workbook writer behind a Python type, which C++ code can also
 * instantiate. Each Python method takes an exclusive borrow of the object, converts its arguments
 * into core models, checks that the writer is not finished and calls the core, whose errors become
 * pending Python exceptions. The core writer belongs to the object from construction until finish
 * takes it out or deallocation drops it. Converting arguments can run Python code, so the borrow
 * comes before it and the finished check after it.
 */
#include "brelvo_py/writer_class.hpp"

#include <atomic>
#include <memory>

#include "brelvo_core/write/writer.hpp"
#include "brelvo_py/convert.hpp"
#include "brelvo_py/errors.hpp"
#include "brelvo_py/objects.hpp"
#include "brelvo_py/table.hpp"
#include "brelvo_py/to_json.hpp"
#include "brelvo_py/utf8.hpp"

namespace brelvo_py {

namespace {

using CoreWriter = brelvo_core::writer::WorkbookWriter;

// All bits set marks a writer in use and 0 a free one; the borrow field holds no other value.
constexpr std::uintptr_t kBorrowed = ~std::uintptr_t(0);

// PyObject_HEAD must stay first, since the code casts between PyObject* and PyWriter*. The memory
// comes from the type's allocator and no constructor runs, so allocate has to set up every field
// added here and writer_dealloc has to tear it down.
struct PyWriter {
    PyObject_HEAD
    CoreWriter* state;  // nullptr once finish has begun: the finished state
    // Atomic, so that of two threads entering the same writer exactly one wins the change from 0
    // to kBorrowed.
    std::atomic<std::uintptr_t> borrow;
};

// Null until writer_type first succeeds; from then on it holds the reference that keeps the type
// alive.
PyObject* g_writer_type = nullptr;

// Exclusive use of one writer object for the length of one call, callbacks included.
class Borrow {
public:
    // Fails at once instead of waiting. If the rows iterable given to write_table calls write_row
    // on the same writer, that inner call finds kBorrowed and raises RuntimeError, while the outer
    // call keeps its borrow.
    static PyResult<Borrow> take(PyObject* self) {
        // The type must be proved before the cast below, which would otherwise read the fields of
        // an unrelated object.
        if (g_writer_type == nullptr ||
            !PyObject_TypeCheck(self, reinterpret_cast<PyTypeObject*>(g_writer_type))) {
            return raise(PyExc_TypeError, cannot_convert(self, "WorkbookWriter"));
        }
        auto* w = reinterpret_cast<PyWriter*>(self);
        std::uintptr_t expected = 0;
        if (!w->borrow.compare_exchange_strong(expected, kBorrowed, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
            return raise(PyExc_RuntimeError, "Already borrowed");
        }
        return Borrow(w);
    }
    // The moved-from borrow is left null so that its destructor releases nothing. Without this,
    // moving the result out of take would free the writer while the call is still using it.
    Borrow(Borrow&& other) noexcept : w_(std::exchange(other.w_, nullptr)) {}
    Borrow(const Borrow&) = delete;
    ~Borrow() {
        if (w_ != nullptr) w_->borrow.store(0, std::memory_order_release);
    }
    PyWriter* operator->() const { return w_; }

private:
    explicit Borrow(PyWriter* w) : w_(w) {}
    PyWriter* w_;
};

// Returned as a bare unexpected, so that functions with different PyResult value types can all
// return it directly.
std::unexpected<PyErrSet> finished() { return errors::schema_violation("writer already finished"); }

// A row with no open sheet is refused by the core writer rather than silently lost.
PyResult<void> render(CoreWriter& core, const brelvo_core::model::Row& row) {
    if (auto r = core.write_row(row); !r) return errors::from_core(std::move(r.error()));
    return {};
}

// The caller owns the raw pointer and must hand it straight to allocate, which takes it over
// whether or not it succeeds.
PyResult<CoreWriter*> make_core(std::optional<std::string> locale, PyObject* opts) {
    auto options = convert::write_options(opts);
    if (!options) return py_err();
    return new CoreWriter(CoreWriter::create(std::move(locale), std::move(*options)));
}

// Takes ownership of `core` before anything can fail, so a failed allocation deletes it; release
// happens only once the object exists to hold it.
PyResult<Ref> allocate(PyTypeObject* type, CoreWriter* core) {
    std::unique_ptr<CoreWriter> owned(core);
    // The slot is fetched through PyType_GetSlot because the stable ABI hides the fields of
    // PyTypeObject.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* obj = alloc != nullptr ? alloc(type, 0) : nullptr;
    if (obj == nullptr) {
        // py_err reports an exception that is already pending, so one is set here if the allocator
        // left none.
        if (!PyErr_Occurred()) PyErr_NoMemory();
        return py_err();
    }
    auto* w = reinterpret_cast<PyWriter*>(obj);
    w->state = owned.release();
    // The allocator hands out raw memory, so the atomic is constructed in place; writer_dealloc
    // destroys it by hand to match.
    new (&w->borrow) std::atomic<std::uintptr_t>(0);
    return Ref(obj);
}

// ---- slots and methods ---------------------------------------------------------------------

PyObject* writer_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // All of the construction happens here, and both argument types are checked before the core
    // writer is built, so a refused argument leaves nothing to free.
    return guarded([&]() -> PyResult<Ref> {
        static const char* const params[] = {"locale", "opts"};
        static const Signature sig{"WorkbookWriter", params, 2, 0};
        PyObject* argv[2];
        if (auto m = match_args(sig, args, kwargs, argv); !m) return py_err();
        std::optional<std::string> locale;
        if (!absent(argv[0])) {
            if (!PyUnicode_Check(argv[0])) return argument_type_error("locale", argv[0], "str");
            auto text = to_text(argv[0]);
            if (!text) return py_err();
            locale = std::move(*text);
        }
        PyObject* opts = absent(argv[1]) ? nullptr : argv[1];
        if (opts != nullptr && !PyDict_Check(opts)) return argument_type_error("opts", opts, "dict");
        auto core = make_core(std::move(locale), opts);
        if (!core) return py_err();
        return allocate(type, *core);
    });
}

// The type is read before the memory is freed and released last: instances of a heap type own a
// reference to it, and the free function is itself looked up on the type.
void writer_dealloc(PyObject* self) {
    auto* w = reinterpret_cast<PyWriter*>(self);
    PyTypeObject* type = Py_TYPE(self);
    delete w->state;  // an unfinished writer is dropped without output
    w->state = nullptr;
    w->borrow.~atomic();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    if (free_fn != nullptr) free_fn(self);
    Py_DECREF(type);
}

// Matches the one required argument of a method.
PyResult<PyObject*> one_arg(const char* name, const char* param, PyObject* args, PyObject* kwargs) {
    const char* const params[] = {param};
    const Signature sig{name, params, 1, 1};
    PyObject* argv[1];
    if (auto m = match_args(sig, args, kwargs, argv); !m) return py_err();
    return argv[0];
}

PyObject* start_sheet(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> {
        auto arg = one_arg("WorkbookWriter.start_sheet", "sheet", args, kwargs);
        if (!arg) return py_err();
        auto w = Borrow::take(self);
        if (!w) return py_err();
        auto sheet = decode_or_raise<brelvo_core::model::Sheet>(*arg);
        if (!sheet) return py_err();
        // Tested after decoding, so a malformed sheet given to a finished writer reports the
        // decoding error, not the finished one.
        if ((*w)->state == nullptr) return finished();
        // The rows given with a sheet are decoded (a malformed one fails) but never written.
        sheet->rows.clear();
        if (auto r = (*w)->state->start_sheet(std::move(*sheet)); !r) return errors::from_core(std::move(r.error()));
        return none();
    });
}

PyObject* write_row(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> {
        auto arg = one_arg("WorkbookWriter.write_row", "row", args, kwargs);
        if (!arg) return py_err();
        auto w = Borrow::take(self);
        if (!w) return py_err();
        auto row = decode_or_raise<brelvo_core::model::Row>(*arg);
        if (!row) return py_err();
        if ((*w)->state == nullptr) return finished();
        if (auto r = render(*(*w)->state, *row); !r) return py_err();
        return none();
    });
}

// The whole text is parsed before the first row is rendered, so malformed JSON writes nothing. A
// row refused by the core is different: if the third of five fails, the first two have already
// been handed over and the last two are not tried.
PyObject* write_rows_json(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> {
        auto arg = one_arg("WorkbookWriter.write_rows_json", "rows_json", args, kwargs);
        if (!arg) return py_err();
        auto w = Borrow::take(self);
        if (!w) return py_err();
        if (!PyUnicode_Check(*arg)) return argument_type_error("rows_json", *arg, "str");
        // The view in `text` is valid only while `keep` holds its object, so it must not be read
        // once `keep` is cleared below.
        auto text = utf8_of(*arg);
        if (!text) return py_err();
        auto rows = decode::from_whole_text<std::vector<brelvo_core::model::Row>>(text->text);
        text->keep = Ref();  // the text's copy is given back before the rows are rendered
        if (!rows) return errors::schema_violation(rows.error().text());
        if ((*w)->state == nullptr) return finished();
        for (const auto& row : *rows) {
            if (auto r = render(*(*w)->state, row); !r) return py_err();
        }
        return none();
    });
}

PyObject* write_table(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyResult<Ref> {
        static const char* const params[] = {"columns", "rows"};
        static const Signature sig{"WorkbookWriter.write_table", params, 2, 2};
        PyObject* argv[2];
        if (auto m = match_args(sig, args, kwargs, argv); !m) return py_err();
        auto w = Borrow::take(self);
        if (!w) return py_err();
        auto kinds = collect_colspecs(argv[0]);
        if (!kinds) return py_err();
        if ((*w)->state == nullptr) return finished();
        // This reference stays valid while the rows are iterated, even if they run Python code:
        // only finish empties the state of a live writer, and it would first need the borrow held
        // here.
        CoreWriter& core = *(*w)->state;
        auto written = write_table_rows(*kinds, argv[1], [&](const brelvo_core::model::Row& row) {
            return render(core, row);
        });
        if (!written) return py_err();
        return none();
    });
}

// Takes the borrow although it has no arguments to convert, so a callback running inside another
// method of this writer cannot close the sheet under it.
PyObject* end_sheet(PyObject* self, PyObject*) {
    return guarded([&]() -> PyResult<Ref> {
        auto w = Borrow::take(self);
        if (!w) return py_err();
        if ((*w)->state == nullptr) return finished();
        if (auto r = (*w)->state->close_open(); !r) return errors::from_core(std::move(r.error()));
        return none();
    });
}

PyObject* finish(PyObject* self, PyObject*) {
    return guarded([&]() -> PyResult<Ref> {
        auto w = Borrow::take(self);
        if (!w) return py_err();
        // Finished from here on, whatever happens next.
        std::unique_ptr<CoreWriter> core(std::exchange((*w)->state, nullptr));
        // A second finish finds the null left by the first one and raises, even if the first one
        // failed.
        if (!core) return finished();
        auto result = std::move(*core).finish();
        // Frees the core writer before the result is turned into Python objects, so the two need
        // not be in memory together.
        core.reset();
        if (!result) return errors::from_core(std::move(result.error()));
        return result_to_tuple(std::move(*result));
    });
}

// Must have static lifetime, because the type keeps pointers into this table. The entries flagged
// METH_KEYWORDS take three arguments and go through as_method to fit the two-argument field; the
// null entry ends the table.
PyMethodDef g_methods[] = {
    {"start_sheet", as_method(start_sheet), METH_VARARGS | METH_KEYWORDS,
     "start_sheet($self, sheet)\n--\n\n"
     "Begin a new sheet from its metadata dict (its `rows` are ignored \xe2\x80\x94 stream\n"
     "them with [`Self::write_row`])."},
    {"write_row", as_method(write_row), METH_VARARGS | METH_KEYWORDS,
     "write_row($self, row)\n--\n\nStream one row dict into the open sheet."},
    {"write_rows_json", as_method(write_rows_json), METH_VARARGS | METH_KEYWORDS,
     "write_rows_json($self, rows_json)\n--\n\n"
     "Stream a chunk of rows from a JSON array string (`json.dumps(rows)`): the throughput\n"
     "path for large exports. The interpreter's C-level JSON encoder builds the text and it is\n"
     "parsed once natively, skipping the per-row walk over Python objects."},
    {"write_table", as_method(write_table), METH_VARARGS | METH_KEYWORDS,
     "write_table($self, columns, rows)\n--\n\n"
     "Stream a typed table into the open sheet.\n"
     "`columns`: one type spec per column, e.g. {\"type\": \"currency\", \"currency\": {\"code\": \"EUR\"}}\n"
     "or {\"type\": \"string\"}. `rows`: an iterable of rows of bare scalar values.\n"
     "The fastest Python path for large exports: no per-cell dicts and no JSON, so the\n"
     "interpreter's slow JSON encoding and object building are sidestepped.\n"
     "A None value, or a NaN or infinite float in a number, percent or date column, emits a\n"
     "blank cell."},
    {"end_sheet", as_method(end_sheet), METH_NOARGS,
     "end_sheet($self)\n--\n\nClose the open sheet (idempotent)."},
    {"finish", as_method(finish), METH_NOARGS,
     "finish($self)\n--\n\n"
     "Finish every sheet and ZIP the package, returning `(bytes, [lint...])`.\n"
     "The writer is consumed; calling any method afterwards raises."},
    {nullptr, nullptr, 0, nullptr},
};

// There is no Py_tp_init slot, so calling __init__ again on a live writer does not touch its
// state.
PyType_Slot g_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(writer_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(writer_dealloc)},
    {Py_tp_doc, const_cast<char*>(
                    "WorkbookWriter(locale=None, opts=None)\n--\n\n"
                    "A row-by-row streaming writer. Push a sheet, stream rows, end the sheet,\n"
                    "finish the package. See the core [`core::WorkbookWriter`].")},
    {Py_tp_methods, g_methods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE, Python code cannot subclass the writer.
PyType_Spec g_spec = {
    "brelvo.WorkbookWriter",
    static_cast<int>(sizeof(PyWriter)),
    0,
    Py_TPFLAGS_DEFAULT,
    g_slots,
};

}  // namespace

// Creates the type on first use and returns a borrowed pointer. On failure it returns null with
// the exception pending and, as nothing was stored, the next call tries again.
PyObject* writer_type() {
    if (g_writer_type == nullptr) g_writer_type = PyType_FromSpec(&g_spec);
    return g_writer_type;
}

// Goes around writer_new, so `opts` reaches make_core without the dict check made there.
PyResult<Ref> new_writer_object(std::optional<std::string> locale, PyObject* opts) {
    // The type has to exist before any method runs on the object, since Borrow::take refuses every
    // object while g_writer_type is null.
    PyObject* type = writer_type();
    if (type == nullptr) return py_err();
    auto core = make_core(std::move(locale), opts);
    if (!core) return py_err();
    return allocate(reinterpret_cast<PyTypeObject*>(type), *core);
}

}  // namespace brelvo_py
