#include "replay.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ios>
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
    // With nothing else pending, the report's turn is now: handing it over at
    // once is what queuing it and running the queue would do, without the
    // queue's lock and callback, which cost more than a report of the trace.
    if (desktop_.loop().HasPending()) {
      desktop_.watch().Emit(report->hwnd, report->message, 0, report->lparam);
    } else {
      desktop_.watch().Deliver(report->hwnd, report->message, 0, report->lparam);
    }
    desktop_.loop().RunPending();
  } else if (const auto* wait = std::get_if<WaitLine>(&event)) {
    desktop_.loop().AdvanceBy(wait->ms);
  }
}

namespace {

// The lines of the trace, each without its line end, which may be LF, CR LF
// or a lone CR (a trace saved by an editor of another system). A trace has a
// line or two per report, so what the stream holds is taken in one piece and
// searched for line ends, rather than asked for character by character.
class LineReader {
 public:
  explicit LineReader(std::istream& input) : input_(input) {}

  // The next line, valid until the next call; false at the end.
  bool Next(std::string_view* line) {
    std::size_t end = pos_;
    for (;;) {
      end = LineEnd(end);
      if (end == data_.size()) {
        if (Fill(&end)) continue;
        if (pos_ == data_.size()) {
          input_.setstate(std::ios::eofbit);
          return false;
        }
        *line = std::string_view(data_).substr(pos_);
        pos_ = data_.size();
        return true;
      }
      // A CR last in what is held may be the first half of a CR LF.
      if (data_[end] == '\r' && end + 1 == data_.size() && Fill(&end)) continue;
      std::size_t next = end + 1;
      if (data_[end] == '\r' && next < data_.size() && data_[next] == '\n') ++next;
      *line = std::string_view(data_).substr(pos_, end - pos_);
      pos_ = next;
      return true;
    }
  }

  // Whether the next line can be read without waiting for more input.
  bool Buffered() const { return pos_ < data_.size() || input_.rdbuf()->in_avail() > 0; }

  // Why the stream could not be read on, once it could not: a file stream
  // throws from inside its buffer when a read fails (a folder given as the
  // trace, a disk error), whatever its exception mask.
  const std::optional<std::string>& read_error() const { return read_error_; }

 private:
  // The first line end (LF or CR) held from FROM on, or the end of what is
  // held. A function of its own so that the position it walks stays in a
  // register: Next hands its own position to Fill, which keeps that in
  // memory, a store for every character.
  std::size_t LineEnd(std::size_t from) const {
    const char* const data = data_.data();
    const std::size_t size = data_.size();
    // LF and CR are below every printable character, so one comparison
    // passes over the rest (a tab, also below, is passed on its second test).
    while (from < size && (static_cast<unsigned char>(data[from]) > '\r' || (data[from] != '\n' && data[from] != '\r')))
      ++from;
    return from;
  }

  // Takes more of the stream, waiting for it when none is buffered; false
  // when nothing more came (its end). What was handed out already is dropped
  // from the front, and *AT moves with the rest.
  bool Fill(std::size_t* at) {
    data_.erase(0, pos_);
    *at -= pos_;
    pos_ = 0;
    if (read_error_) return false;
    try {
      return Take();
    } catch (const std::ios_base::failure& failure) {
      read_error_ = failure.code().value() != 0 ? std::strerror(failure.code().value()) : failure.what();
      return false;
    }
  }

  bool Take() {
    const std::size_t before = data_.size();
    std::streambuf& buffer = *input_.rdbuf();
    std::streamsize held = buffer.in_avail();
    if (held <= 0) {
      int c = buffer.sbumpc();
      if (c == std::char_traits<char>::eof()) return false;
      data_.push_back(static_cast<char>(c));
      held = buffer.in_avail();
    }
    if (held > 0) {
      std::size_t size = data_.size();
      data_.resize(size + static_cast<std::size_t>(held));
      data_.resize(size + static_cast<std::size_t>(buffer.sgetn(data_.data() + size, held)));
    }
    return data_.size() > before;
  }

  std::istream& input_;
  std::string data_;  // read from the stream, from pos_ on not yet handed out
  std::size_t pos_ = 0;
  std::optional<std::string> read_error_;
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// What the first line says about the trace's encoding: a UTF-8 byte-order
// mark is dropped; a UTF-16 one means a file no line of which could be read.
std::optional<std::string> TakeByteOrderMark(std::string_view& line) {
  if (line.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    line.remove_prefix(kUtf8Mark.size());
    return std::nullopt;
  }
  if (line.size() >= 2 && ((line[0] == '\xFF' && line[1] == '\xFE') || (line[0] == '\xFE' && line[1] == '\xFF'))) {
    return "the trace is in UTF-16; save it as UTF-8 or plain ASCII text";
  }
  return std::nullopt;
}

// The lines of the requests, gathered here and written to the stream in
// blocks: a stream asked for each line costs more than the report it tells
// of, and so does a string grown piece by piece.
class BlockWriter {
 public:
  explicit BlockWriter(std::ostream& out) : out_(out) {}

  void Put(std::string_view text) {
    if (text.size() > sizeof block_ - used_) {
      Flush();
      if (text.size() > sizeof block_) return Write(text);
    }
    std::memcpy(block_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  // "T play NAME", a line. Written into the block in one go when it fits (a
  // line has four pieces, and a check and a copy call for each cost more than
  // the line's own work).
  void PutRequest(const sim::PlayRequest& request) {
    constexpr std::string_view kPlay = " play ";
    constexpr std::size_t kLongestTime = 20;  // an int64_t's digits and sign
    const std::string& name = request.name;
    if (kLongestTime + kPlay.size() + name.size() + 1 <= sizeof block_ - used_) {
      char* at = std::to_chars(block_ + used_, block_ + used_ + kLongestTime, request.time_ms).ptr;
      at = std::copy(kPlay.begin(), kPlay.end(), at);
      at = std::copy(name.begin(), name.end(), at);
      *at++ = '\n';
      used_ = static_cast<std::size_t>(at - block_);
      return;
    }
    char time[24];
    char* end = std::to_chars(time, time + sizeof time, request.time_ms).ptr;
    Put(std::string_view(time, static_cast<std::size_t>(end - time)));
    Put(kPlay);
    Put(name);
    Put("\n");
  }
  void Flush() {
    Write(std::string_view(block_, used_));
    used_ = 0;
  }

 private:
  void Write(std::string_view text) {
    auto size = static_cast<std::streamsize>(text.size());
    if (size != 0 && out_.rdbuf()->sputn(text.data(), size) != size) out_.setstate(std::ios::badbit);
  }

  std::ostream& out_;
  char block_[1 << 16];
  std::size_t used_ = 0;
};

}  // namespace

std::optional<ParseError> RunTrace(std::istream& input, Replayer& replayer, std::ostream& out, Output output) {
  auto& sound = replayer.desktop().sound();
  auto previous = sound.on_play;
  auto pending = std::make_unique<BlockWriter>(out);
  if (output == Output::kPlays) {
    sound.on_play = [&pending, previous](const sim::PlayRequest& request) {
      pending->PutRequest(request);
      if (previous) previous(request);
    };
  } else {
    auto& loop = replayer.desktop().loop();
    replayer.engine().on_outcome = [&out, &loop](win::HWND window, win::UINT message, win::LPARAM lparam,
                                                 const engine::Outcome& outcome) {
      out << engine::ExplainReport(loop.NowMs(), window, message, lparam, outcome) << '\n';
    };
  }
  LineReader lines(input);
  std::string_view line;
  LineResult result;
  int number = 0;
  std::optional<ParseError> error;
  while (lines.Next(&line)) {
    ++number;
    if (number == 1) {
      if (std::optional<std::string> refusal = TakeByteOrderMark(line)) {
        error = ParseError{number, *refusal};
        break;
      }
    }
    ParseLine(line, &result);
    if (result.error) {
      error = ParseError{number, *result.error};
      break;
    }
    if (result.event) replayer.Apply(*result.event);
    // What was played shows before the replay waits for more input (a live
    // session piped in), but a trace read from a file is not written out a
    // line at a time.
    if (!lines.Buffered()) {
      pending->Flush();
      out.flush();
    }
  }
  if (!error && lines.read_error()) error = ParseError{number + 1, "cannot read the trace: " + *lines.read_error()};
  pending->Flush();
  out.flush();
  sound.on_play = previous;
  replayer.engine().on_outcome = nullptr;
  return error;
}

}  // namespace trace
