#include "replay.h"

namespace trace {

Replayer::Replayer(const std::string& windows_directory)
    : desktop_(sim::SimDesktop::Options{windows_directory, "/opt/quillet"}),
      engine_(std::make_unique<engine::SoundEngine>()) {}

void Replayer::Apply(const Event& event) {
  if (const auto* module = std::get_if<ModuleLine>(&event)) {
    desktop_.AddModule(module->module, module->path);
  } else if (const auto* window = std::get_if<WindowLine>(&event)) {
    desktop_.AddWindow(window->hwnd,
                       platform::WindowRecord{window->parent, window->owner, window->class_name, window->module,
                                              window->caption});
  } else if (const auto* report = std::get_if<ReportLine>(&event)) {
    desktop_.watch().Emit(report->hwnd, report->message, 0, report->lparam);
    desktop_.loop().RunPending();
  } else if (const auto* wait = std::get_if<WaitLine>(&event)) {
    desktop_.loop().AdvanceBy(wait->ms);
  }
}

std::optional<ParseError> RunTrace(std::istream& input, Replayer& replayer, std::ostream& out) {
  auto& sound = replayer.desktop().sound();
  auto previous = sound.on_play;
  sound.on_play = [&out, previous](const sim::PlayRequest& request) {
    out << request.time_ms << " play " << request.name << '\n' << std::flush;
    if (previous) previous(request);
  };
  std::string line;
  int number = 0;
  std::optional<ParseError> error;
  while (std::getline(input, line)) {
    ++number;
    LineResult result = ParseLine(line);
    if (result.error) {
      error = ParseError{number, *result.error};
      break;
    }
    if (result.event) replayer.Apply(*result.event);
  }
  sound.on_play = previous;
  return error;
}

}  // namespace trace
