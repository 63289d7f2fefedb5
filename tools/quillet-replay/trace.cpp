#include "trace.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace trace {
namespace {

// A cursor over one line: words are separated by blanks or tabs. Words are
// views into the line, so a line costs no copies of its words. It walks
// pointers: a word is cut from the line without the bounds checks of
// string_view's substr, which cost as much as the walk.
class Words {
 public:
  explicit Words(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

  // The next word; empty at the end of the line (a word never is). A plain
  // view travels in registers, where an optional one goes through memory and
  // is read back in pieces other than those written, which stalls.
  std::string_view Next() {
    SkipBlanks();
    const char* start = at_;
    while (at_ != end_ && !IsSeparator(*at_)) ++at_;
    return std::string_view(start, static_cast<std::size_t>(at_ - start));
  }

  // The rest of the line after one separating blank, kept as it is.
  std::string Rest() {
    if (at_ != end_ && IsSeparator(*at_)) ++at_;
    std::string rest(at_, end_);
    at_ = end_;
    return rest;
  }

  bool AtEnd() {
    SkipBlanks();
    return at_ == end_;
  }

 private:
  // Every character above the blank is a word's, so one comparison passes
  // over most of a word.
  static bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t'); }
  void SkipBlanks() {
    while (at_ != end_ && IsSeparator(*at_)) ++at_;
  }
  const char* at_;
  const char* end_;
};

// A word of decimal digits alone, short enough that it cannot overflow: most
// numbers of a trace are such, and need none of strtoull's rules.
std::optional<std::uint64_t> PlainDecimal(std::string_view word) {
  if (word.empty() || word.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// What strtoull reads of WORD, for a number that is not plain decimal
// digits: 0x hex, optionally negative; nothing for anything else. Apart from
// Number, which the plain numbers of a trace then pass through without the
// room (and its saving and restoring of registers) that the copy here needs.
[[gnu::noinline]] std::optional<std::int64_t> SpelledNumber(std::string_view word) {
  // strtoull needs the word ended by a zero.
  const std::string copy(word);
  const char* text = copy.c_str();
  const bool negative = *text == '-';
  if (negative) ++text;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  if (*text == '\0') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const std::uint64_t value = std::strtoull(text, &end, base);
  if (errno != 0 || *end != '\0' || *text == '-' || *text == '+') return std::nullopt;
  if (value > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

// Decimal or 0x hex, optionally negative, within [MIN, MAX]; nothing for
// the empty word (none was there).
std::optional<std::int64_t> Number(std::string_view word, std::int64_t min, std::int64_t max) {
  if (word.empty()) return std::nullopt;
  std::int64_t result;
  if (std::optional<std::uint64_t> plain = PlainDecimal(word)) {
    result = static_cast<std::int64_t>(*plain);  // 18 digits at most, so within int64_t
  } else if (std::optional<std::int64_t> spelled = SpelledNumber(word)) {
    result = *spelled;
  } else {
    return std::nullopt;
  }
  if (result < min || result > max) return std::nullopt;
  return result;
}

// The two ends of a line's parse, into a result that was emptied first. The
// result is filled in place: one made afresh (LineResult{...}) is zeroed
// whole first, which costs more than parsing the line.
void Fail(LineResult& result, std::string message) { result.error = std::move(message); }
template <typename Line>
void Set(LineResult& result, Line line) {
  result.event.emplace(std::move(line));
}

constexpr std::int64_t kWordMax = 0xFFFF;
// lParam is 32 bits: written signed or as an unsigned hex figure.
constexpr std::int64_t kLongMin = INT32_MIN;
constexpr std::int64_t kLongMax = UINT32_MAX;

win::LPARAM ToLparam(std::int64_t value) { return static_cast<win::LPARAM>(static_cast<std::uint32_t>(value)); }

}  // namespace

void ParseLine(std::string_view line, LineResult* parsed) {
  LineResult& result = *parsed;
  result.event.reset();
  result.error.reset();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  Words words(line);
  auto verb = words.Next();
  // "#" starts a comment when it begins a line; inside a caption it is text.
  if (verb.empty() || verb[0] == '#') return;

  if (verb == "module") {
    auto module = Number(words.Next(), 0, kWordMax);
    if (!module) return Fail(result, "module: expected a module handle from 0 to 65535");
    return Set(result, ModuleLine{static_cast<win::HMODULE>(*module), words.Rest()});
  }
  if (verb == "window") {
    auto hwnd = Number(words.Next(), 0, kWordMax);
    auto class_name = words.Next();
    auto module = Number(words.Next(), 0, kWordMax);
    auto parent = Number(words.Next(), 0, kWordMax);
    auto owner = Number(words.Next(), 0, kWordMax);
    if (!hwnd || class_name.empty() || !module || !parent || !owner)
      return Fail(result, "window: expected HWND CLASS HMOD PARENT OWNER [CAPTION]");
    return Set(result,
               WindowLine{static_cast<win::HWND>(*hwnd), std::string(class_name), static_cast<win::HMODULE>(*module),
                          static_cast<win::HWND>(*parent), static_cast<win::HWND>(*owner), words.Rest()});
  }
  if (verb == "create" || verb == "destroy") {
    auto hwnd = Number(words.Next(), 0, kWordMax);
    if (!hwnd || !words.AtEnd())
      return Fail(result, std::string(verb) + ": expected one window handle from 0 to 65535");
    win::UINT message = verb == "create" ? win::WM_CREATE : win::WM_DESTROY;
    return Set(result, ReportLine{static_cast<win::HWND>(*hwnd), message, 0});
  }
  if (verb == "command") {
    auto hwnd = Number(words.Next(), 0, kWordMax);
    auto lparam = Number(words.Next(), kLongMin, kLongMax);
    if (!hwnd || !lparam || !words.AtEnd()) return Fail(result, "command: expected HWND LPARAM");
    return Set(result, ReportLine{static_cast<win::HWND>(*hwnd), win::WM_COMMAND, ToLparam(*lparam)});
  }
  if (verb == "report") {
    auto hwnd = Number(words.Next(), 0, kWordMax);
    auto message = Number(words.Next(), 0, kWordMax);
    auto lparam = Number(words.Next(), kLongMin, kLongMax);
    if (!hwnd || !message || !lparam || !words.AtEnd()) return Fail(result, "report: expected HWND MESSAGE LPARAM");
    return Set(result, ReportLine{static_cast<win::HWND>(*hwnd), static_cast<win::UINT>(*message), ToLparam(*lparam)});
  }
  if (verb == "wait") {
    // A day at most: a longer wait is surely a mistake in the trace.
    auto ms = Number(words.Next(), 0, 86'400'000);
    if (!ms || !words.AtEnd()) return Fail(result, "wait: expected milliseconds from 0 to 86400000");
    return Set(result, WaitLine{*ms});
  }
  return Fail(result, "unknown event \"" + std::string(verb) + "\"");
}

LineResult ParseLine(std::string_view line) {
  LineResult result;
  ParseLine(line, &result);
  return result;
}

}  // namespace trace
