// The names of the schema (record keys, cell tags, enumeration names) as interned strs. A
// dict written with literal keys and values holds the interpreter's interned strs, so a key or
// a name that is one of these objects is known by its identity, without reading its text.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "brelvo_core/decode/names.hpp"

namespace brelvo_py {

// Which of `names` the str (or subclass) `str` spells: `slot` (-1: none) and `text`, the
// name's own text, or for none of them the str's text read into `scratch`. By identity with
// the interned names, else by equality. False with the interpreter's error pending when the
// text of a str that is none of them cannot be encoded.
bool match_name(brelvo_core::decode::Names names, PyObject* str, std::string& scratch, int& slot,
                std::string_view& text);

// The text of an exact str that is a dict's key when it equals a schema name: by identity,
// or else through the hash the key holds since it was put in the dict; empty otherwise.
std::string_view key_name(PyObject* key);

}  // namespace brelvo_py
