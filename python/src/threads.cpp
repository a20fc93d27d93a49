// tamrix.set_threads and tamrix.threads: the size of the library's shared worker pool.
#include <pybind11/pybind11.h>

#include "binding.hpp"
#include "tamrix/media/threads.hpp"

namespace tamrix::python {

// Neither binding has a call guard, so both functions run holding the GIL; pybind11 takes the
// argument and return types from their signatures.
void BindThreads(py::module_& m) {
  m.def("set_threads", &media::SetThreads, py::arg("n"),
        R"doc(Sizes the library's worker pool: `n` threads in all, the caller's included (1: each
call runs on its caller's thread alone; 0: one per processor the process may run on). With N
Python threads calling in (a Dask worker with N threads), at most N + threads() - 1 threads
compute at once: set_threads(1) when N is close to the processor count.)doc");
  // With 4 calling threads and a result of 3, at most 4 + 3 - 1 = 6 compute at once.
  m.def("threads", &media::Threads, "The pool size in force for this thread's calls.");
}

}  // namespace tamrix::python
