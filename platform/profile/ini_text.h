// How one line of an initialization file is understood. Shared by the
// streaming reader and the editor so that both agree on every line.
#pragma once

#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace platform::profile::detail {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text);

// Names match as platform/ascii.h says.
using platform::EqualsNoCase;

// A value wrapped in a matching pair of quotes reads without them.
std::string_view Unquote(std::string_view value);

// The UTF-8 byte-order mark some editors put at the start of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct LineView {
  enum class Kind { Header, Entry, Other };
  Kind kind = Kind::Other;
  std::string_view name;   // section name (Header) or key (Entry), trimmed
  std::string_view value;  // Entry only: trimmed, quotes still on
};

// LINE is one line without its line end (and without a leading byte-order mark).
// A header is a line whose first non-blank character is "["; its name runs to
// the last "]" so that any name written as "[" name "]" reads back whole. An
// entry is a line with an "=" that is not a ";" comment; it splits at the first "=".
LineView Classify(std::string_view line);

// The section name of a header line that starts at its "[".
std::string_view HeaderName(std::string_view from_bracket);

}  // namespace platform::profile::detail
