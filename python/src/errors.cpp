// Library errors raised in Python: tamrix.Error and its subclasses (tamrix/_errors.py), chosen
// by the error's code, with the message, code, offset and errno of the C++ error.
#include <pybind11/pybind11.h>

#include <exception>
#include <string>

#include "binding.hpp"
#include "tamrix/error/error.hpp"

namespace tamrix::python {

namespace {

void raise(const Error& e) {
  const py::module_ errors = py::module_::import("tamrix._errors");
  const std::optional<std::size_t> offset = e.offset();
  const py::object exc = errors.attr("_make")(static_cast<int>(e.code()), e.message(),
                                              offset ? py::object(py::int_(*offset)) : py::object(py::none()),
                                              e.sysErrno());
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
}

}  // namespace

std::string PathOf(const py::handle& path) {
  const py::object fs = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!fs) throw py::error_already_set();
  if (PyBytes_Check(fs.ptr())) return std::string(py::bytes(fs));
  return fs.cast<std::string>();
}

void BindErrors(py::module_& m) {
  // pybind11 fixes the translator's signature: the exception_ptr comes by value.
  py::register_exception_translator([](std::exception_ptr p) {  // NOLINT(performance-unnecessary-value-param)
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ErrorException& e) {
      raise(e.error);
    }
  });
  py::list names;
  for (int c = 0; c <= static_cast<int>(ErrorCode::kSyntax); ++c) {
    names.append(py::str(std::string(ErrorCodeName(static_cast<ErrorCode>(c)))));
  }
  m.attr("_error_code_names") = names;
}

}  // namespace tamrix::python
