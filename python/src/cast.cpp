// Loose time parsing in the library-wide zone and the tolerant JSON reader and fast writer for
// plain Python values (None, bool, int, float, str, bytes, list, tuple, dict, datetime).
#include <pybind11/pybind11.h>
// The datetime C interface needs Python.h, which pybind11 includes, before it.
#include <datetime.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding.hpp"
#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/json_decoder.hpp"
#include "tamrix/cast/json_encoder.hpp"
#include "tamrix/cast/time.hpp"

namespace tamrix::python {

namespace {

using cast::Any;

// Inputs and values at least this big are read or written without the GIL.
constexpr std::size_t kReleaseBytes = std::size_t(16) * 1024;
// Counted in values, not bytes: dumps compares it with Gather::nodes. A list of 1023 numbers makes
// 1024 nodes, the list itself included, and is written without the GIL, while one long string is a
// single node.
constexpr std::size_t kReleaseNodes = 1024;

// Python's datetime holds the years 1 to 9999. A time whose local year falls outside is retried in
// UTC, which may bring it back in: the zero time, 0001-01-01 00:00 UTC, is still in year 0 in a
// zone west of Greenwich. If UTC does not help, ValueError is raised.
py::object toDatetime(const cast::Time& time) {
  cast::Time t = time;
  if (t.Year() < 1 || t.Year() > 9999) t = t.UTC();
  if (t.Year() < 1 || t.Year() > 9999) throw py::value_error("time outside the years 1 to 9999");
  // The result carries the offset in force at this instant as a fixed-offset timezone, not the
  // named zone. The UTC singleton is a borrowed reference, whereas PyTimeZone_FromOffset returns a
  // new one, hence borrow in one branch and steal in the other.
  const int offset = t.OffsetSeconds();
  py::object tz = offset == 0 ? py::reinterpret_borrow<py::object>(PyDateTime_TimeZone_UTC)
                              : py::reinterpret_steal<py::object>(PyTimeZone_FromOffset(
                                    py::reinterpret_steal<py::object>(PyDelta_FromDSU(0, offset, 0)).ptr()));
  if (!tz) throw py::error_already_set();
  const absl::CivilSecond c = t.Civil();
  // Integer division drops the nanoseconds below a microsecond, the finest step a datetime stores:
  // 1999 ns becomes 1 µs.
  PyObject* dt = PyDateTimeAPI->DateTime_FromDateAndTime(static_cast<int>(c.year()), c.month(), c.day(), c.hour(),
                                                         c.minute(), c.second(), t.Nanosecond() / 1000, tz.ptr(),
                                                         PyDateTimeAPI->DateTimeType);
  if (dt == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(dt);
}

// The instant of a datetime: an aware one's own; a naive one is a wall time in the library-wide
// zone.
cast::Time fromDatetime(PyObject* dt) {
  const absl::TimeZone zone = cast::DefaultTimeZone().Location();
  const std::int64_t micro = PyDateTime_DATE_GET_MICROSECOND(dt);
  const py::handle tz = PyDateTime_DATE_GET_TZINFO(dt);
  if (tz.is_none()) {
    const absl::CivilSecond wall(PyDateTime_GET_YEAR(dt), PyDateTime_GET_MONTH(dt), PyDateTime_GET_DAY(dt),
                                 PyDateTime_DATE_GET_HOUR(dt), PyDateTime_DATE_GET_MINUTE(dt),
                                 PyDateTime_DATE_GET_SECOND(dt));
    return cast::Time::FromCivil(wall, micro * 1000, zone);
  }
  // The datetime is asked, not its tzinfo, so that a zone with changing offsets answers for this
  // very date.
  const py::object offset = py::reinterpret_borrow<py::object>(dt).attr("utcoffset")();
  // Python normalises a timedelta so that its seconds are never negative; the days have to be
  // added back. An offset of -5 hours is stored as -1 day and 68400 seconds: -86400 + 68400 =
  // -18000.
  const std::int64_t offsetSeconds = std::int64_t(PyDateTime_DELTA_GET_DAYS(offset.ptr())) * 86400 +
                                     PyDateTime_DELTA_GET_SECONDS(offset.ptr());
  const absl::CivilSecond wall(PyDateTime_GET_YEAR(dt), PyDateTime_GET_MONTH(dt), PyDateTime_GET_DAY(dt),
                               PyDateTime_DATE_GET_HOUR(dt), PyDateTime_DATE_GET_MINUTE(dt),
                               PyDateTime_DATE_GET_SECOND(dt));
  // The wall time is first read as if it were UTC, then moved by the offset: 14:00 at +02:00 is
  // 14:00 UTC less 7200 seconds, so 12:00 UTC. The zone passed on below affects how the instant is
  // shown, not which instant it is.
  const std::int64_t sec = absl::ToUnixSeconds(absl::FromCivil(wall, absl::UTCTimeZone())) - offsetSeconds;
  return cast::Time::Unix(sec, micro * 1000, zone);
}

// Picks the cast::ToTime overload by Python type. The order matters: bool is a subclass of int, so
// it has to be tested before PyLong_Check or True would be read as the number 1.
py::object parseTime(const py::handle& value) {
  cast::Time t;
  if (PyDateTime_Check(value.ptr())) {
    t = fromDatetime(value.ptr()).In(cast::DefaultTimeZone());
  } else if (PyBool_Check(value.ptr())) {
    t = cast::ToTime(value.ptr() == Py_True);
  } else if (PyLong_Check(value.ptr())) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow == 0) {
      t = cast::ToTime(static_cast<std::int64_t>(n));
    } else {
      // Beyond 64 bits: what the library gives numbers it cannot read, the zero time.
      const unsigned long long u = overflow > 0 ? PyLong_AsUnsignedLongLong(value.ptr()) : 0;
      // Integers from 2^63 to 2^64 - 1 still fit the unsigned overload. At 2^64 the conversion
      // sets OverflowError and the zero time is used; below -2^63 no conversion is tried.
      const bool fits = overflow > 0 && PyErr_Occurred() == nullptr;
      // The OverflowError has been answered with the zero time. Left pending, it would surface as
      // an unrelated failure once this function returns a value.
      PyErr_Clear();
      t = fits ? cast::ToTime(static_cast<std::uint64_t>(u)) : cast::Time();
    }
  } else if (PyFloat_Check(value.ptr())) {
    t = cast::ToTime(value.cast<double>());
  } else if (PyBytes_Check(value.ptr())) {
    t = cast::ToTime(std::string_view(PyBytes_AS_STRING(value.ptr()), PyBytes_GET_SIZE(value.ptr())));
  } else {
    // Whatever is left has to be a str. For another type, or a str with lone surrogates, the call
    // returns null with a Python error set, and that error is raised instead of giving the zero
    // time.
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(value.ptr(), &n);
    if (s == nullptr) throw py::error_already_set();
    t = cast::ToTime(std::string_view(s, std::size_t(n)));
  }
  return toDatetime(t);
}

// ---- Python values to the writer's values ----

class Gather {
 public:
  // Values visited so far, containers included and dict keys not. It is never reset, so a Gather
  // serves one dumps call.
  std::size_t nodes = 0;

  // Converts one Python value, recursing through list and object with depth + 1. Needs the GIL
  // throughout. The depth check bounds the recursion, so a list that contains itself ends in
  // TooLargeError too.
  Any value(PyObject* o, int depth) {
    if (depth > cast::kMaxJSONWriteDepth) Throw(ErrorCode::kTooLarge, "value nested deeper than 1000 levels");
    ++nodes;
    if (o == Py_None) return {};
    // True and False are matched by identity before PyLong_Check, which accepts them as well and
    // would write them as 1 and 0.
    if (o == Py_True) return Any(true);
    if (o == Py_False) return Any(false);
    if (PyLong_Check(o)) return integer(o);
    if (PyFloat_Check(o)) return Any(PyFloat_AS_DOUBLE(o));
    if (PyUnicode_Check(o)) return Any(text(o));
    if (PyList_Check(o) || PyTuple_Check(o)) return list(o, depth);
    if (PyDict_Check(o)) return object(o, depth);
    if (PyBytes_Check(o)) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(o));
      return Any(std::vector<std::uint8_t>(p, p + PyBytes_GET_SIZE(o)));
    }
    if (PyByteArray_Check(o)) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(o));
      return Any(std::vector<std::uint8_t>(p, p + PyByteArray_GET_SIZE(o)));
    }
    if (PyDateTime_Check(o)) return Any(fromDatetime(o));
    throw py::type_error("Object of type " + std::string(Py_TYPE(o)->tp_name) + " is not JSON serializable");
  }

 private:
  // The view points into the UTF-8 form that Python caches inside the str, so it is valid only
  // while that object lives. A str with lone surrogates has no UTF-8 form and raises.
  static std::string_view text(PyObject* o) {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (s == nullptr) throw py::error_already_set();
    return {s, std::size_t(n)};
  }

  // Tries signed 64 bits first, then unsigned for positive overflow, so -2^63 to 2^64 - 1 is
  // accepted. Beyond that it throws, where parseTime falls back to the zero time.
  static Any integer(PyObject* o) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow == 0) return Any(static_cast<std::int64_t>(v));
    if (overflow > 0) {
      const unsigned long long u = PyLong_AsUnsignedLongLong(o);
      if (!PyErr_Occurred()) return Any(static_cast<std::uint64_t>(u));
      // Has to be cleared before py::str below calls into Python again, which must not happen with
      // an error pending.
      PyErr_Clear();
    }
    Throw(ErrorCode::kTooLarge, "integer beyond 64 bits: " + std::string(py::str(o)));
  }

  Any list(PyObject* o, int depth) {
    const py::object seq = py::reinterpret_steal<py::object>(PySequence_Fast(o, "a list"));
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
    PyObject** items = PySequence_Fast_ITEMS(seq.ptr());
    cast::JSONArray out;
    out.reserve(std::size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(value(items[i], depth + 1));
    return Any(std::move(out));
  }

  // True and False are tested before the number branch, for they are ints to Python and would
  // otherwise become "True" and "False" through str().
  static std::string key(PyObject* k) {
    if (PyUnicode_Check(k)) return std::string(text(k));
    if (k == Py_True) return "true";
    if (k == Py_False) return "false";
    if (k == Py_None) return "null";
    if (PyLong_Check(k) || PyFloat_Check(k)) return std::string(py::str(k));
    throw py::type_error("keys must be str, int, float, bool or None, not " + std::string(Py_TYPE(k)->tp_name));
  }

  Any object(PyObject* o, int depth) {
    // Different Python keys can give the same text. The later one in dict order wins: {1: "a",
    // "1": "b"} leaves "1" with "b".
    cast::JSONObject out;
    PyObject *k = nullptr, *v = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(o, &pos, &k, &v)) out.insert_or_assign(key(k), value(v, depth + 1));
    return Any(std::move(out));
  }
};

// Works in two stages: Gather turns the Python objects into an Any under the GIL, then ToJSON
// works on that tree, with the GIL released for large values. The guard ends with the lambda, so
// errors and the resulting str are made with the GIL held again.
py::str dumps(const py::handle& obj) {
  Gather gather;
  const Any value = gather.value(obj.ptr(), 0);
  Result<std::string> json = [&] {
    if (gather.nodes < kReleaseNodes) return cast::ToJSON(value);
    const py::gil_scoped_release release;
    return cast::ToJSON(value);
  }();
  const std::string text = Unwrap(std::move(json));
  // Bytes values are written as text and need not be valid UTF-8. With surrogateescape a stray
  // byte 0xFF becomes U+DCFF instead of failing the whole call.
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                                             "surrogateescape"));
}

// ---- the reader's values to Python ----

py::object toPython(const Any& a) {
  // get<T>() yields null unless the Any holds a T, so the tests below work as a type switch; a
  // type none of them matches ends as its text on the last line.
  if (a.empty()) return py::none();
  if (const bool* b = a.get<bool>()) return py::bool_(*b);
  if (const std::int64_t* i = a.get<std::int64_t>()) return py::int_(*i);
  if (const double* d = a.get<double>()) return py::float_(*d);
  if (const std::string* s = a.get<std::string>()) {
    PyObject* u = PyUnicode_DecodeUTF8(s->data(), static_cast<Py_ssize_t>(s->size()), "surrogateescape");
    if (u == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(u);
  }
  if (const cast::JSONArray* arr = a.get<cast::JSONArray>()) {
    py::list out(arr->size());
    for (std::size_t i = 0; i < arr->size(); ++i) out[i] = toPython((*arr)[i]);
    return out;
  }
  if (const cast::JSONObject* obj = a.get<cast::JSONObject>()) {
    py::dict out;
    for (const auto& [k, v] : *obj) out[py::str(k)] = toPython(v);
    return out;
  }
  return py::str(cast::String(a));
}

// The view borrows the caller's buffer without copying it, so `data` has to outlive the parse.
py::object loads(const py::handle& data) {
  std::string_view text;
  if (PyUnicode_Check(data.ptr())) {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(data.ptr(), &n);
    if (s == nullptr) throw py::error_already_set();
    text = {s, std::size_t(n)};
  } else if (PyBytes_Check(data.ptr())) {
    text = {PyBytes_AS_STRING(data.ptr()), std::size_t(PyBytes_GET_SIZE(data.ptr()))};
  } else if (PyByteArray_Check(data.ptr())) {
    text = {PyByteArray_AS_STRING(data.ptr()), std::size_t(PyByteArray_GET_SIZE(data.ptr()))};
  } else {
    throw py::type_error("the JSON object must be str, bytes or bytearray, not " +
                         std::string(Py_TYPE(data.ptr())->tp_name));
  }
  // 16384 bytes is the first size parsed without the GIL. FromJSON builds a C++ tree and no Python
  // objects; toPython does that afterwards, when the GIL is held again.
  Result<Any> value = [&] {
    if (text.size() < kReleaseBytes) return cast::FromJSON<Any>(text);
    const py::gil_scoped_release release;
    return cast::FromJSON<Any>(text);
  }();
  return toPython(Unwrap(std::move(value)));
}

}  // namespace

void BindCast(py::module_& m) {
  // Has to run before any other datetime macro here. It fills PyDateTimeAPI, a pointer static to
  // each source file, so an import made in another file does not serve this one. The macro reports
  // failure only by leaving the pointer null.
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  m.def("parse_time", &parseTime, py::arg("value"),
        R"doc(The time that `value` names, as an aware datetime in the library-wide zone (see
default_time_zone()). Texts are read loosely: Unix timestamps in seconds, milliseconds,
microseconds or nanoseconds, compact digit strings, ISO-like dates, RFC 3339, RFC 1123, browser
and Unix `date` strings, clock times and Chinese dates (2024年3月5日 下午3点30分); numbers are
timestamps. Never fails: what cannot be read gives the zero time, 0001-01-01 00:00:00 UTC
(ZERO_TIME).)doc");
  m.def(
      "default_time_zone", [] { return cast::DefaultTimeZone().Location().name(); },
      "The name of the library-wide zone in which parse_time reads and dumps writes times.");
  // LoadTimeZone is unwrapped before SetDefaultTimeZone is called, so an unknown name raises and
  // leaves the current zone in place.
  m.def(
      "set_default_time_zone",
      [](std::string_view name) { cast::SetDefaultTimeZone(Unwrap(cast::LoadTimeZone(name))); }, py::arg("name"),
      "Makes the IANA zone `name` the library-wide zone; NotFoundError \"unknown time zone: <name>\".");
  m.def("loads", &loads, py::arg("data"),
        R"doc(The plain Python value of the JSON text `data` (str, bytes or bytearray): objects become
dicts (keys in sorted order), arrays lists, integers within 64 bits int, numbers with ".", "e"
or "E" float, other bare words their text. Input after the first complete value is not looked
at. Raises ParseError (also ValueError) with .offset for malformed structure, and TooLargeError
for nesting deeper than 1000 levels.)doc");
  m.def("dumps", &dumps, py::arg("obj"),
        R"doc(Compact JSON of a plain value: None, bool, int (within 64 bits), float (the shortest text
that reads back; NaN and the infinities bare), str, bytes (as text), list, tuple, dict (keys
sorted; int, float, bool and None keys as text) and datetime (in the library-wide zone, as
"2024-03-05 14:07:09.042"). Raises TypeError for other values and TooLargeError for nesting
deeper than 1000 levels.)doc");
}

}  // namespace tamrix::python
