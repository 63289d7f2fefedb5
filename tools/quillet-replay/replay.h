// Runs a trace of desktop events through the engine on the simulated desktop.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "engine/sound_engine.h"
#include "sim/sim_desktop.h"
#include "trace.h"

namespace trace {

class Replayer {
 public:
  // The engine's clock is 0 now, as when the main form loads.
  explicit Replayer(const std::string& windows_directory);

  void Apply(const Event& event);
  sim::SimDesktop& desktop() { return desktop_; }
  engine::SoundEngine& engine() { return *engine_; }

 private:
  sim::SimDesktop desktop_;
  std::unique_ptr<engine::SoundEngine> engine_;
};

// What RunTrace writes: one line "T play NAME" for each playback request, or
// one line for each report saying what the engine did with it and why.
enum class Output { kPlays, kExplain };

// Reads TRACE to its end, applying each event and writing OUTPUT's lines to
// OUT as they happen. Lines may end in LF, CR LF or CR, and a UTF-8 byte-order
// mark at the start is skipped. Stops at the first line that is not an event
// of the format (a UTF-16 trace is refused at its first line).
std::optional<ParseError> RunTrace(std::istream& trace, Replayer& replayer, std::ostream& out,
                                   Output output = Output::kPlays);

}  // namespace trace
