// The module _brelvo: its definition, the once-only initializer and the module builder
// that registers the class, the functions and the exception type, listing each in __all__.
#include "brelvo_py/binding.hpp"
#include "brelvo_py/errors.hpp"
#include "brelvo_py/functions.hpp"
#include "brelvo_py/parse.hpp"
#include "brelvo_py/writer_class.hpp"

namespace brelvo_py {

namespace {

// The size 0 means no per-module state. The method table after it is nullptr because build_module
// adds the functions itself, which puts each name in __all__ as well. With no slots given,
// PyModule_Create returns a module object that init_module can fill at once.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_brelvo",
    "The native core of brelvo, importable as brelvo._brelvo.\n"
    "The pure-Python package brelvo re-exports it from its package initializer.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Filled by the first successful initialization and kept for the life of the process.
PyObject* g_module = nullptr;

// The module functions in registration order; the reader's `parse` takes its place right
// after `create_writer`, so that __all__ keeps the public order.
PyMethodDef g_functions[] = {
    {"write", as_method(py_write), METH_VARARGS | METH_KEYWORDS,
     "write(workbook, opts=None)\n--\n\n"
     "One-shot: a complete workbook dict to `.xlsx` `bytes`.\n"
     "`opts` is an optional dict carrying the document metadata (`meta`) and a `password`."},
    {"write_full", as_method(py_write_full), METH_VARARGS | METH_KEYWORDS,
     "write_full(workbook, opts=None)\n--\n\n"
     "One-shot returning `(bytes, [{code, message}, ...])`: the `.xlsx` plus the\n"
     "returned non-fatal lints."},
    {"write_from_json", as_method(py_write_from_json), METH_VARARGS | METH_KEYWORDS,
     "write_from_json(input, opts=None)\n--\n\n"
     "JSON in: a JSON string OR a Python value matching the workbook schema.\n"
     "Validated fail-closed. Returns the `.xlsx` `bytes`."},
    {"write_rows", as_method(py_write_rows), METH_VARARGS | METH_KEYWORDS,
     "write_rows(input, opts=None)\n--\n\n"
     "Convenience fast path: one sheet from typed `columns` and `rows` (not a CSV ingester).\n"
     "`input` carries the keys `sheetName`, `locale`, `columns` and `rows`."},
    {"create_writer", as_method(py_create_writer), METH_VARARGS | METH_KEYWORDS,
     "create_writer(opts=None)\n--\n\n"
     "Create a streaming writer for large sheets (module-level convenience)."},
    {"parse", as_method(py_parse), METH_VARARGS | METH_KEYWORDS,
     "parse(data, format=None, sheet=None, typed=False)\n--\n\n"
     "Read an `.xlsx` (bytes) into JSON, CSV or Markdown (builds with the `brelvo-parse` feature).\n"
     "`format` is \"json\" (the default), \"csv\" or \"md\".\n"
     "`typed=True` gives the typed JSON that can be written back; `sheet` picks a sheet by name for csv and md."},
    {nullptr, nullptr, 0, nullptr},
};

// Appends `name` to __all__ (created on first use) and sets the attribute. Takes `object`.
PyResult<void> register_name(PyObject* module, const char* name, Ref object) {
    Ref all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        // Just a missing attribute means that the list is still to be made; another lookup error
        // is passed on.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return py_err();
        PyErr_Clear();
        all = Ref(PyList_New(0));
        if (!all) return py_err();
        // The module and `all` now share one list, so the append below shows in the module without
        // setting the attribute again.
        if (PyObject_SetAttrString(module, "__all__", all.get()) != 0) return py_err();
    }
    if (!PyList_Check(all.get())) return raise(PyExc_TypeError, "`__all__` must be a list");
    auto text = new_str(name);
    if (!text) return py_err();
    if (PyList_Append(all.get(), text->get()) != 0) {
        PyErr_Clear();
        return internal_fault("could not append __name__ to __all__");
    }
    // The module takes its own reference here; the one held by `object` is released on return.
    if (PyObject_SetAttrString(module, name, object.get()) != 0) return py_err();
    return {};
}

PyResult<void> build_module(PyObject* module) {
    // The order of registration becomes the order of __all__: WorkbookWriter, write, write_full,
    // write_from_json, write_rows, create_writer, parse, BrelvoError.
    PyObject* writer = writer_type();
    if (writer == nullptr) return py_err();
    if (auto r = register_name(module, "WorkbookWriter", Ref::borrowed(writer)); !r) return r;

    // Given as the last argument of PyCFunction_NewEx below, this name becomes the __module__ of
    // each function.
    Ref module_name(PyModule_GetNameObject(module));
    if (!module_name) return py_err();
    // The walk stops at the entry whose ml_name is nullptr, so that entry must stay last. A
    // function object keeps a pointer to its PyMethodDef and does not copy it, so the table must
    // live as long as the functions do.
    for (PyMethodDef* def = g_functions; def->ml_name != nullptr; ++def) {
        Ref fn(PyCFunction_NewEx(def, module, module_name.get()));
        if (!fn) return py_err();
        if (auto r = register_name(module, def->ml_name, std::move(fn)); !r) return r;
    }

    PyObject* error = errors::brelvo_error_type();
    if (error == nullptr) return py_err();
    return register_name(module, "BrelvoError", Ref::borrowed(error));
}

PyObject* init_module() {
    return guarded([]() -> PyResult<Ref> {
        // g_module is set after a successful build, so a failed import may be tried again, while a
        // call after a success raises ImportError.
        if (g_module != nullptr) {
            return raise(PyExc_ImportError,
                         "brelvo modules compiled for CPython 3.8 or older may only be initialized once "
                         "per interpreter process");
        }
        Ref module(PyModule_Create(&g_module_def));
        if (!module) {
            // An init function must not return nullptr without an exception set, so one is
            // supplied when the creation left none.
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
            return py_err();
        }
        if (auto built = build_module(module.get()); !built) return py_err();
        // Two references are needed: g_module keeps one for good, and the other leaves with the
        // returned Ref.
        g_module = module.get();
        Py_INCREF(g_module);
        return module;
    });
}

}  // namespace

}  // namespace brelvo_py

// The import system finds this symbol by name, PyInit_ followed by the module name _brelvo, hence
// the double underscore. A renamed module needs a matching change here.
PyMODINIT_FUNC PyInit__brelvo() { return brelvo_py::init_module(); }
