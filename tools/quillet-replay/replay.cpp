#include "replay.h"

#include <charconv>
#include <string_view>

namespace trace {

Replayer::Replayer(const std::string& windows_directory)
    : desktop_(sim::SimDesktop::Options{windows_directory, "/opt/quillet"}),
      engine_(std::make_unique<engine::SoundEngine>()) {}

void Replayer::Apply(const Event& event) {
  if (const auto* module = std::get_if<ModuleLine>(&event)) {
    desktop_.AddModule(module->module, module->path);
  } else if (const auto* window = std::get_if<WindowLine>(&event)) {
    desktop_.AddWindow(window->hwnd, platform::WindowRecord{window->parent, window->owner, window->class_name,
                                                            window->module, window->caption});
  } else if (const auto* report = std::get_if<ReportLine>(&event)) {
    desktop_.watch().Emit(report->hwnd, report->message, 0, report->lparam);
    desktop_.loop().RunPending();
  } else if (const auto* wait = std::get_if<WaitLine>(&event)) {
    desktop_.loop().AdvanceBy(wait->ms);
  }
}

namespace {

// One line of the trace without its line end, which may be LF, CR LF or a
// lone CR (a trace saved by an editor of another system). False at the end.
// Read from the stream's buffer directly: a trace has a line or two per
// report, and the stream's checks on every character cost more than the
// rest of the line's work.
bool NextLine(std::istream& input, std::string& line) {
  line.clear();
  std::streambuf& buffer = *input.rdbuf();
  constexpr int kEnd = std::char_traits<char>::eof();
  bool any = false;
  for (int c; (c = buffer.sbumpc()) != kEnd;) {
    any = true;
    if (c == '\n') return true;
    if (c == '\r') {
      if (buffer.sgetc() == '\n') buffer.sbumpc();
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  input.setstate(std::ios::eofbit);
  return any;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// What the first line says about the trace's encoding: a UTF-8 byte-order
// mark is dropped; a UTF-16 one means a file no line of which could be read.
std::optional<std::string> TakeByteOrderMark(std::string& line) {
  if (line.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0) {
    line.erase(0, kUtf8Mark.size());
    return std::nullopt;
  }
  if (line.size() >= 2 && ((line[0] == '\xFF' && line[1] == '\xFE') || (line[0] == '\xFE' && line[1] == '\xFF'))) {
    return "the trace is in UTF-16; save it as UTF-8 or plain ASCII text";
  }
  return std::nullopt;
}

}  // namespace

std::optional<ParseError> RunTrace(std::istream& input, Replayer& replayer, std::ostream& out, Output output) {
  auto& sound = replayer.desktop().sound();
  auto previous = sound.on_play;
  if (output == Output::kPlays) {
    // Each line is put together first and written in one piece: a stream
    // asked for each of its five parts in turn costs more than the report.
    sound.on_play = [&out, previous, text = std::string()](const sim::PlayRequest& request) mutable {
      char time[24];
      char* end = std::to_chars(time, time + sizeof time, request.time_ms).ptr;
      text.assign(time, end).append(" play ").append(request.name).push_back('\n');
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      if (previous) previous(request);
    };
  } else {
    auto& loop = replayer.desktop().loop();
    replayer.engine().on_outcome = [&out, &loop](win::HWND window, win::UINT message, win::LPARAM lparam,
                                                 const engine::Outcome& outcome) {
      out << engine::ExplainReport(loop.NowMs(), window, message, lparam, outcome) << '\n';
    };
  }
  std::string line;
  int number = 0;
  std::optional<ParseError> error;
  while (NextLine(input, line)) {
    ++number;
    if (number == 1) {
      if (std::optional<std::string> refusal = TakeByteOrderMark(line)) {
        error = ParseError{number, *refusal};
        break;
      }
    }
    LineResult result = ParseLine(line);
    if (result.error) {
      error = ParseError{number, *result.error};
      break;
    }
    if (result.event) replayer.Apply(*result.event);
    // What was played shows before the replay waits for more input (a live
    // session piped in), but a trace read from a file is not written out a
    // line at a time.
    if (input.rdbuf()->in_avail() <= 0) out.flush();
  }
  out.flush();
  sound.on_play = previous;
  replayer.engine().on_outcome = nullptr;
  return error;
}

}  // namespace trace
