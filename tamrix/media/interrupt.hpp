// Ending the media library's outside work when the program is interrupted.
//
//   void onSignal(int sig) {
//     tamrix::media::StopExternalWork();  // children ended, temporary directories removed
//     ::_exit(128 + sig);
//   }
//
// The FFmpeg operations run child processes and keep frames in private temporary directories
// while they work. A program that ends on a signal calls StopExternalWork from its handler so
// that no child keeps running and no directory is left behind; the library itself installs no
// handler and never ends the process.
#pragma once

namespace tamrix::media {

// Ends every child process that the library started and still runs (SIGTERM, then SIGKILL for
// one still running after a second), waits for them, and removes every temporary directory
// that the library made and has not removed yet. Async-signal-safe: it allocates nothing and
// takes no lock, so it may be called from a signal handler. Operations running at the same
// time in other threads then fail in their own way (their children's ends give kProcess
// errors such as "signal: 15").
void StopExternalWork() noexcept;

}  // namespace tamrix::media
