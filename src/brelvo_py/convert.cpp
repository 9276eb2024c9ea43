#include "brelvo_py/convert.hpp"

#include <string_view>
#include <utility>

#include "brelvo_core/util/pages.hpp"

namespace brelvo_py::convert {

namespace {

// The dict's own item lookup (a subclass's hooks are not consulted); a borrowed value or
// nullptr when absent, an error when the lookup itself failed.
PyResult<PyObject*> dict_item(PyObject* dict, const char* key) {
    auto name = new_str(key);
    if (!name) return py_err();
    PyObject* value = PyDict_GetItemWithError(dict, name->get());
    if (value == nullptr && PyErr_Occurred()) return py_err();
    return value;
}

}  // namespace

PyResult<std::optional<std::string>> opt_str(PyObject* dict, const char* key) {
    auto item = dict_item(dict, key);
    if (!item) return py_err();
    if (*item == nullptr) return std::optional<std::string>();
    // Held: reading the text runs no Python code, but the value must outlive the copy.
    Ref value = Ref::borrowed(*item);
    auto text = to_text(value.get());
    if (!text) return py_err();
    return std::optional<std::string>(std::move(*text));
}

PyResult<brelvo_core::model::WriteOptions> write_options(PyObject* opts) {
    brelvo_core::model::WriteOptions options;
    if (opts == nullptr) return options;
    auto meta_item = dict_item(opts, "meta");
    if (!meta_item) return py_err();
    if (*meta_item != nullptr) {
        Ref meta = Ref::borrowed(*meta_item);
        if (!PyDict_Check(meta.get())) return raise(PyExc_TypeError, cannot_convert(meta.get(), "dict"));
        auto& m = options.meta;
        std::optional<std::string>* fields[] = {&m.title, &m.author, &m.subject, &m.company};
        const char* names[] = {"title", "author", "subject", "company"};
        for (int i = 0; i < 4; ++i) {
            auto value = opt_str(meta.get(), names[i]);
            if (!value) return py_err();
            *fields[i] = std::move(*value);
        }
    }
    auto password = opt_str(opts, "password");
    if (!password) return py_err();
    options.password = std::move(*password);
    return options;
}

}  // namespace brelvo_py::convert

namespace brelvo_py {

PyResult<Ref> new_bytes(brelvo_core::zip::Archive&& file) {
    const auto n = static_cast<std::size_t>(file.size);
    if (n > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return raise(PyExc_OverflowError, "file too large for bytes");
    // The bytes object is made empty and filled in place: the pieces are copied once, each
    // released as soon as it is copied, so the file is not held twice.
    Ref bytes(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n)));
    if (!bytes) return py_err();
    char* out = PyBytes_AsString(bytes.get());
    if (out == nullptr) return py_err();
    brelvo_core::pages::advise_huge(out, n);
    std::move(file).move_to(out);
    return bytes;
}

PyResult<Ref> lint_to_dict(const brelvo_core::error::Lint& lint) {
    Ref dict(PyDict_New());
    if (!dict) return py_err();
    auto code = new_str(brelvo_core::error::lint_code_name(lint.code));
    if (!code) return py_err();
    if (PyDict_SetItemString(dict.get(), "code", code->get()) != 0) return py_err();
    auto message = new_str(lint.message);
    if (!message) return py_err();
    if (PyDict_SetItemString(dict.get(), "message", message->get()) != 0) return py_err();
    return dict;
}

PyResult<Ref> result_to_tuple(brelvo_core::package::WriteResult&& result) {
    auto bytes = new_bytes(std::move(result.file));
    if (!bytes) return py_err();
    const auto& lints = result.diagnostics;
    Ref list(PyList_New(static_cast<Py_ssize_t>(lints.size())));
    if (!list) return py_err();
    for (std::size_t i = 0; i < lints.size(); ++i) {
        auto dict = lint_to_dict(lints[i]);
        if (!dict) return py_err();
        // PyList_SetItem takes the reference.
        if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict->release()) != 0) return py_err();
    }
    PyObject* tuple = PyTuple_New(2);
    if (tuple == nullptr) return py_err();
    PyTuple_SetItem(tuple, 0, bytes->release());
    PyTuple_SetItem(tuple, 1, list.release());
    return Ref(tuple);
}

}  // namespace brelvo_py
