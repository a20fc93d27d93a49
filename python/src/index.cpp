// tamrix.FingerprintIndex and tamrix.clusters: exact radius search over 64-bit fingerprints,
// numpy arrays in and out. Building, searching and joining run without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "binding.hpp"
#include "tamrix/index/fingerprint_index.hpp"

namespace tamrix::python {

namespace {

using index::FingerprintIndex;
using Fingerprints = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>;
using Ids = py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>;

// Borrows the array's memory, so the array must outlive the span. The flags on Fingerprints make
// pybind11 deliver contiguous uint64 data, and size() counts all elements, so an array of several
// dimensions is read flat in row order.
std::span<const std::uint64_t> spanOf(const Fingerprints& a) { return {a.data(), static_cast<std::size_t>(a.size())}; }

// A new numpy array holding `v`.
template <class T>
py::array_t<T> arrayOf(const std::vector<T>& v) {
  // The values are copied, so the array does not depend on v afterwards. Creating it needs the
  // GIL, as in the other helpers that build numpy arrays here.
  py::array_t<T> out(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), out.mutable_data());
  return out;
}

// Splits the matches into two parallel arrays in the order given: distances[i] belongs to ids[i].
// No matches give two arrays of length 0.
py::tuple matchesOf(const std::vector<index::Match>& matches) {
  py::array_t<std::uint32_t> ids(static_cast<py::ssize_t>(matches.size()));
  py::array_t<std::uint32_t> distances(static_cast<py::ssize_t>(matches.size()));
  for (std::size_t i = 0; i < matches.size(); ++i) {
    ids.mutable_at(i) = matches[i].id;
    distances.mutable_at(i) = matches[i].distance;
  }
  return py::make_tuple(ids, distances);
}

// The results of many queries as offsets into flat id and distance arrays: the matches of query
// i are ids[offsets[i]:offsets[i + 1]].
py::tuple flatMatchesOf(const std::vector<std::vector<index::Match>>& all) {
  // Starts with 0, so n queries give n + 1 offsets and the last one is the total. Queries with 2,
  // 0 and 3 matches give 0, 2, 2, 5: the second has the empty slice ids[2:2].
  std::vector<std::int64_t> offsets{0};
  std::vector<std::uint32_t> ids, distances;
  for (const auto& matches : all) {
    for (const auto& m : matches) {
      ids.push_back(m.id);
      distances.push_back(m.distance);
    }
    // Pushed once for each query, also for one without matches; skipping it would shift the slices
    // of the queries after it.
    offsets.push_back(static_cast<std::int64_t>(ids.size()));
  }
  return py::make_tuple(arrayOf(offsets), arrayOf(ids), arrayOf(distances));
}

// Turns the pair records into three columns of equal length, keeping their order, so row i of the
// arrays is pairs[i].
py::tuple pairsOf(const std::vector<index::Pair>& pairs) {
  std::vector<std::uint32_t> first, second, distance;
  first.reserve(pairs.size());
  second.reserve(pairs.size());
  distance.reserve(pairs.size());
  for (const auto& p : pairs) {
    first.push_back(p.first);
    second.push_back(p.second);
    distance.push_back(p.distance);
  }
  return py::make_tuple(arrayOf(first), arrayOf(second), arrayOf(distance));
}

// The factory behind FingerprintIndex(...). The span is taken from the array object while the GIL
// is held; the caller's reference keeps that memory in place while the index is built without it.
FingerprintIndex build(const Fingerprints& fingerprints) {
  const auto span = spanOf(fingerprints);
  const py::gil_scoped_release release;
  return Unwrap(FingerprintIndex::Build(span));
}

void bindSearch(py::class_<FingerprintIndex>& c) {
  c.def(
      "query",
      [](const FingerprintIndex& self, std::uint64_t fingerprint, int radius) {
        // Declared outside the block so that the search result survives it: the GIL must be held
        // again before matchesOf creates arrays.
        std::vector<index::Match> matches;
        {
          const py::gil_scoped_release release;
          matches = self.Query(fingerprint, radius);
        }
        return matchesOf(matches);
      },
      py::arg("fingerprint"), py::arg("radius"),
      R"doc((ids, distances): every indexed fingerprint within `radius` bits (0..64) of
`fingerprint`, ids ascending, as uint32 arrays.)doc");
  c.def(
      "query_many",
      [](const FingerprintIndex& self, const Fingerprints& fingerprints, int radius, unsigned threads) {
        std::vector<std::vector<index::Match>> all;
        {
          // Taken before the release because it reads the numpy object; the search threads then
          // see only plain memory and the index.
          const auto span = spanOf(fingerprints);
          const py::gil_scoped_release release;
          all = self.QueryMany(span, radius, threads);
        }
        return flatMatchesOf(all);
      },
      py::arg("fingerprints"), py::arg("radius"), py::arg("threads") = 0,
      R"doc((offsets, ids, distances): query() for each of `fingerprints` on up to `threads`
threads (0: one per processor); the matches of query i are ids[offsets[i]:offsets[i + 1]].)doc");
  c.def(
      "self_join",
      [](const FingerprintIndex& self, int radius, unsigned threads) {
        // The same pattern as the queries: plain C++ pairs are filled without the GIL and become
        // arrays once it is back.
        std::vector<index::Pair> pairs;
        {
          const py::gil_scoped_release release;
          pairs = self.SelfJoin(radius, threads);
        }
        return pairsOf(pairs);
      },
      py::arg("radius"), py::arg("threads") = 0,
      R"doc((first, second, distance): every pair of indexed fingerprints within `radius` bits,
first < second, ordered by first then second, as uint32 arrays.)doc");
}

}  // namespace

void BindIndex(py::module_& m) {
  py::class_<FingerprintIndex> c(m, "FingerprintIndex", R"doc(
An exact index of 64-bit fingerprints (Image.fingerprint()) for searches within a Hamming
radius, over millions of them: about 16 bytes a fingerprint beside the fingerprints. A
fingerprint's id is its position in the array the index was built from.)doc");
  // The conversion to a contiguous uint64 array happens before build runs, with the GIL held. A
  // list of ints or an array of another type therefore costs a temporary array.
  c.def(py::init(&build), py::arg("fingerprints"),
        R"doc(Builds the index over `fingerprints` (a uint64 array or a sequence of ints).)doc");
  c.def_static(
      "open",
      [](const py::object& path) {
        // Converted under the GIL, since a path object may run Python code to give its string.
        const std::string p = PathOf(path);
        const py::gil_scoped_release release;
        return Unwrap(FingerprintIndex::Open(p));
      },
      py::arg("path"),
      R"doc(The index saved at `path`, memory-mapped. A file that is not an index, truncated or of
another version raises CorruptError or UnsupportedError.)doc");
  c.def(
      "save",
      [](const FingerprintIndex& self, const py::object& path) {
        const std::string p = PathOf(path);
        const py::gil_scoped_release release;
        Unwrap(self.Save(p));
      },
      py::arg("path"), R"doc(Writes the index to `path` (a temporary file renamed over it).)doc");
  c.def("__len__", &FingerprintIndex::size);
  c.def_property_readonly(
      "fingerprints",
      [](const FingerprintIndex& self) {
        // Goes through a vector into a new array, so the result stays valid after the index is
        // gone and changing it does not change the index.
        return arrayOf(std::vector(self.fingerprints().begin(), self.fingerprints().end()));
      },
      "The indexed fingerprints by id, a uint64 array (a copy).");
  bindSearch(c);
  m.def(
      "clusters",
      [](std::size_t size, const Ids& first, const Ids& second) {
        // The loop below indexes both arrays with one counter, so a shorter second would be read
        // past its end.
        if (first.size() != second.size()) Throw(ErrorCode::kInvalidArgument, "first and second differ in length");
        std::vector<index::Pair> pairs(static_cast<std::size_t>(first.size()));
        // The caller passes no distances, so that field is filled with 0. Copying the ids into
        // plain pairs also lets the grouping run without the GIL.
        for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {first.data()[i], second.data()[i], 0};
        std::vector<std::vector<std::uint32_t>> groups;
        {
          const py::gil_scoped_release release;
          groups = index::Clusters(size, pairs);
        }
        py::list out;
        // Each group becomes an array of its own, since groups differ in length. With size 6 and
        // the pairs (0, 3) and (3, 5), the list holds one array, 0, 3, 5, and ids 1, 2 and 4
        // appear nowhere.
        for (const auto& g : groups) out.append(arrayOf(g));
        return out;
      },
      py::arg("size"), py::arg("first"), py::arg("second"),
      R"doc(The groups of ids among `size` that the pairs (first[i], second[i]) connect, directly or
through others: each group of two or more a uint32 array of ascending ids, groups ordered by
their first id.)doc");
}

}  // namespace tamrix::python
