// The names of the schema (record keys, cell tags, enumeration names) as interned strs. A
// dict written with literal keys holds the interpreter's interned strs, so a key that is
// one of these objects is known by its identity, without reading its text.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

namespace brelvo_py {

// The text of `str` when it is the interned str of a schema name; empty otherwise (no error
// is ever set: every name is interned on first use, and one that cannot be is not known).
std::string_view interned_name(PyObject* str);

// The text of a str (or subclass) read as a key or a name: a schema name's own text by
// identity, any other read into `scratch`. False with the interpreter's error pending when it
// cannot be encoded.
bool name_text(PyObject* str, std::string& scratch, std::string_view& out);

}  // namespace brelvo_py
