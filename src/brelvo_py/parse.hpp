// The module function `parse`: .xlsx bytes read back as JSON, typed JSON, CSV or Markdown.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "brelvo_core/error.hpp"
#include "brelvo_core/parse/read.hpp"
#include "brelvo_py/binding.hpp"

namespace brelvo_py {

PyObject* py_parse(PyObject* module, PyObject* args, PyObject* kwargs);

// The sheet that csv and md render: the first one named exactly `name`, or the first sheet
// when no name is given.
brelvo_core::Result<const brelvo_core::parse::read::ParsedSheet*> parse_pick(
    std::span<const brelvo_core::parse::read::ParsedSheet> sheets, std::optional<std::string_view> name);

}  // namespace brelvo_py
