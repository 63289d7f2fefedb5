// quillet-replay's trace reader on random text: each line alone through
// ParseLine, then the whole trace through RunTrace on the simulated desktop
// with settings that give sounds to the names a trace is likely to hit. A
// trace ends at its first bad line with that line's number; every playback
// request is printed exactly once.
#include <filesystem>
#include <sstream>
#include <string>

#include "replay.h"
#include "scratch.h"
#include "trace.h"

namespace {

// Waits add up to at most this much simulated time per input: the clock runs
// every 500 ms tick on the way, so a trace of day-long waits is slow by
// design, not a hang.
constexpr std::int64_t kMaxSimulatedMs = 60 * 60 * 1000;

const std::string& WindowsDir() {
  static const std::string dir = [] {
    const std::string root = fuzz::ScratchDir();
    std::filesystem::create_directories(root + "/settings");
    std::filesystem::create_directories(root + "/sounds");
    for (const char* name : {"a.wav", "B.WAV", "c.wav"}) fuzz::WriteBytes(root + "/sounds/" + name, "RIFF");
    fuzz::WriteBytes(root + "/settings/quillet.ini",
                     "[xterm.exe]\nWave=start.wav\nEndWave=end.wav\n"
                     "[a.exe]\nwave=" +
                         root + "/sounds/*.*\nendwave=" + root +
                         "/sounds/\n"
                         "[ok]\nSound=ok.wav\n[yes]\nSound=" +
                         root + "/sounds/*.*\n[]\nSound=empty.wav\n");
    return root + "/settings";
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::istringstream lines(text);
  std::string kept;
  std::int64_t waited = 0;
  for (std::string line; std::getline(lines, line);) {
    trace::LineResult result = trace::ParseLine(line);
    if (result.event && result.error) fuzz::Fail("a line gave both an event and an error");
    if (result.event) {
      if (const auto* wait = std::get_if<trace::WaitLine>(&*result.event)) {
        if (wait->ms < 0) fuzz::Fail("a wait went back in time");
        waited += wait->ms;
        if (waited > kMaxSimulatedMs) break;
      }
    }
    kept += line + "\n";
  }

  trace::Replayer replayer(WindowsDir());
  std::istringstream in(kept);
  std::ostringstream out;
  std::optional<trace::ParseError> error = trace::RunTrace(in, replayer, out);
  if (error && error->line_number <= 0) fuzz::Fail("an error without a line number");

  size_t printed = 0;
  for (char c : out.str()) printed += c == '\n';
  if (printed != replayer.desktop().sound().requests.size()) fuzz::Fail("a request was not printed exactly once");
  return 0;
}
