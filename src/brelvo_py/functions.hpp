// The module functions of the one-shot road and the writer factory.
#pragma once

#include "brelvo_py/binding.hpp"

namespace brelvo_py {

PyObject* py_write(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_write_full(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_write_from_json(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_write_rows(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* py_create_writer(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace brelvo_py
