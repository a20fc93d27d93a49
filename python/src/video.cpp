// Media through FFmpeg: locating it, single frames and previews. Every call waits for the child
// processes without the GIL, and a Ctrl-C in the main thread ends them (KeyboardInterrupt).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "binding.hpp"
#include "tamrix/media/interrupt.hpp"
#include "tamrix/media/preview.hpp"
#include "tamrix/media/video_ffmpeg.hpp"

namespace tamrix::python {

namespace {

// Runs `work` (which waits on FFmpeg) on a thread of its own and waits for it without the GIL,
// looking at the process's signals every 100 ms: when one raises (Ctrl-C in the main thread:
// KeyboardInterrupt), the library's children are ended, `work` returns with their failure,
// and the Python exception is raised instead.
template <class Work>
auto interruptible(Work work) -> decltype(work()) {
  using R = decltype(work());
  std::packaged_task<R()> task(std::move(work));
  std::future<R> done = task.get_future();
  std::thread runner(std::move(task));
  for (;;) {
    {
      const py::gil_scoped_release release;
      if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
    }
    if (PyErr_CheckSignals() != 0) {
      const py::error_already_set raised;
      media::StopExternalWork();
      {
        const py::gil_scoped_release release;
        runner.join();
      }
      try {
        (void)done.get();  // the ended children's failure, replaced by the signal's exception
      } catch (const ErrorException&) {  // NOLINT(bugprone-empty-catch)
      }
      throw raised;
    }
  }
  runner.join();
  return done.get();
}

media::Canvas extractFrame(const py::object& video, double seconds, const std::optional<py::object>& ffmpeg) {
  const std::string path = PathOf(video);
  std::optional<std::string> program;
  if (ffmpeg && !ffmpeg->is_none()) program = PathOf(*ffmpeg);
  return interruptible([&] {
    if (!program) program = Unwrap(media::EnsureFFmpeg());
    return Unwrap(media::Video{*program}.ExtractFrame(path, seconds));
  });
}

void imagePreview(const py::object& src, const py::object& out, int width, int height) {
  CheckPixels(width, height);
  const std::string s = PathOf(src), o = PathOf(out);
  const py::gil_scoped_release release;
  Unwrap(media::GenerateImagePreview(s, o, width, height));
}

void videoPreview(const py::object& src, const py::object& out, int width, int height) {
  const std::string s = PathOf(src), o = PathOf(out);
  interruptible([&] { Unwrap(media::GenerateVideoPreview(s, o, width, height)); });
}

void audioPreview(const py::object& src, const py::object& out) {
  const std::string s = PathOf(src), o = PathOf(out);
  interruptible([&] { Unwrap(media::GenerateAudioPreview(s, o)); });
}

}  // namespace

void BindVideo(py::module_& m) {
  m.def(
      "ensure_ffmpeg", [] { return Unwrap(media::EnsureFFmpeg()); }, py::call_guard<py::gil_scoped_release>(),
      R"doc(The path of an FFmpeg executable: "ffmpeg" on PATH, else $HOME/.tamrix/bin/ffmpeg. When there
is none it prints the download hint line and raises NotFoundError.)doc");
  m.def("extract_frame", &extractFrame, py::arg("video"), py::arg("seconds"), py::arg("ffmpeg") = py::none(),
        R"doc(The frame of the video at `seconds`, extracted by FFmpeg (`ffmpeg`, or ensure_ffmpeg()).
Raises "ffmpeg extract failed: <reason>" (ProcessError for an exit status or signal,
NotFoundError or IoError when FFmpeg could not start), or open()'s error when FFmpeg wrote no
readable frame. Ctrl-C (KeyboardInterrupt) while FFmpeg runs ends every child the library
runs, as stop_external_work() does.)doc");
  m.def("image_preview", &imagePreview, py::arg("src"), py::arg("out"), py::arg("width") = 320, py::arg("height") = 180,
        "Loads the image, covers width x height with it (Image.fill) and saves it at `out`.");
  m.def("video_preview", &videoPreview, py::arg("src"), py::arg("out"), py::arg("width") = 320, py::arg("height") = 180,
        R"doc(An endlessly looping animated WebP of the frames at 0, 33, 67 and 90 per cent of the video,
each covering width x height, through FFmpeg and ffprobe. Raises NotFoundError without them,
ProcessError when one fails, ParseError when ffprobe's duration does not parse. Ctrl-C ends
the children, as in extract_frame.)doc");
  m.def("audio_preview", &audioPreview, py::arg("src"), py::arg("out"),
        "A mono 16 kHz Opus clip of at most the first 180 seconds of `src`, through FFmpeg.");
  m.def("stop_external_work", &media::StopExternalWork,
        R"doc(Ends every FFmpeg child the library runs and removes its temporary directories; the
calls waiting on them then raise ProcessError. Safe from a signal handler.)doc");
}

}  // namespace tamrix::python
