// Media through FFmpeg: locating it, single frames and previews. Every call waits for the child
// processes without the GIL.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "binding.hpp"
#include "tamrix/media/interrupt.hpp"
#include "tamrix/media/preview.hpp"
#include "tamrix/media/video_ffmpeg.hpp"

namespace tamrix::python {

namespace {

media::Canvas extractFrame(const py::object& video, double seconds, const std::optional<py::object>& ffmpeg) {
  const std::string path = PathOf(video);
  std::optional<std::string> program;
  if (ffmpeg && !ffmpeg->is_none()) program = PathOf(*ffmpeg);
  const py::gil_scoped_release release;
  if (!program) program = Unwrap(media::EnsureFFmpeg());
  return Unwrap(media::Video{*program}.ExtractFrame(path, seconds));
}

void imagePreview(const py::object& src, const py::object& out, int width, int height) {
  CheckPixels(width, height);
  const std::string s = PathOf(src), o = PathOf(out);
  const py::gil_scoped_release release;
  Unwrap(media::GenerateImagePreview(s, o, width, height));
}

void videoPreview(const py::object& src, const py::object& out, int width, int height) {
  const std::string s = PathOf(src), o = PathOf(out);
  const py::gil_scoped_release release;
  Unwrap(media::GenerateVideoPreview(s, o, width, height));
}

void audioPreview(const py::object& src, const py::object& out) {
  const std::string s = PathOf(src), o = PathOf(out);
  const py::gil_scoped_release release;
  Unwrap(media::GenerateAudioPreview(s, o));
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
readable frame.)doc");
  m.def("image_preview", &imagePreview, py::arg("src"), py::arg("out"), py::arg("width") = 320, py::arg("height") = 180,
        "Loads the image, covers width x height with it (Image.fill) and saves it at `out`.");
  m.def("video_preview", &videoPreview, py::arg("src"), py::arg("out"), py::arg("width") = 320, py::arg("height") = 180,
        R"doc(An endlessly looping animated WebP of the frames at 0, 33, 67 and 90 per cent of the video,
each covering width x height, through FFmpeg and ffprobe. Raises NotFoundError without them,
ProcessError when one fails, ParseError when ffprobe's duration does not parse.)doc");
  m.def("audio_preview", &audioPreview, py::arg("src"), py::arg("out"),
        "A mono 16 kHz Opus clip of at most the first 180 seconds of `src`, through FFmpeg.");
  m.def("stop_external_work", &media::StopExternalWork,
        R"doc(Ends every FFmpeg child the library runs and removes its temporary directories; the
calls waiting on them then raise ProcessError. Safe from a signal handler.)doc");
}

}  // namespace tamrix::python
