// The crossings every entry point shares: option dicts in, write results out.
#pragma once

#include <optional>
#include <string>

#include "brelvo_core/model.hpp"
#include "brelvo_core/write/package.hpp"
#include "brelvo_py/binding.hpp"

namespace brelvo_py::convert {

// The WriteOptions of an options dict (borrowed; nullptr for none): "meta" (title, author,
// subject, company) and "password". A present key is taken whatever its value, so None is
// a TypeError; unlisted keys are ignored.
PyResult<brelvo_core::model::WriteOptions> write_options(PyObject* opts);

// The str value of `key` in `dict` by the dict's own lookup; nullopt when absent.
PyResult<std::optional<std::string>> opt_str(PyObject* dict, const char* key);

}  // namespace brelvo_py::convert

namespace brelvo_py {

// {"code": ..., "message": ...} for one lint.
PyResult<Ref> lint_to_dict(const brelvo_core::error::Lint& lint);

// (bytes, [lint dicts]) of a finished write; the result is consumed.
PyResult<Ref> result_to_tuple(brelvo_core::package::WriteResult&& result);

// The file as a bytes object; the pieces are consumed.
PyResult<Ref> new_bytes(brelvo_core::zip::Archive&& file);

}  // namespace brelvo_py
