/*
 * Sorts a single line into header, entry or other and cuts out its name and value without copying,
 * so the results point into the caller's text and must not outlive it.
 */
#include "ini_text.h"

namespace platform::profile::detail {

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string_view Unquote(std::string_view value) {
  // The length test keeps a lone quote from counting as both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string_view HeaderName(std::string_view from_bracket) {
  // Needs at least the bracket itself, as substr(1) throws on an empty view.
  std::string_view inside = from_bracket.substr(1);
  size_t close = inside.rfind(']');
  // A header without its "]" still starts a section, so that a half-typed
  // header does not make the entries below it join the previous section.
  if (close != std::string_view::npos) inside = inside.substr(0, close);
  return Trim(inside);
}

LineView Classify(std::string_view line) {
  LineView view;
  std::string_view text = Trim(line);
  if (text.empty()) return view;
  if (text.front() == '[') {
    view.kind = LineView::Kind::Header;
    view.name = HeaderName(text);
    return view;
  }
  // Tested before the search for "=", so "; a=b" stays Other.
  if (text.front() == ';') return view;
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) return view;
  view.kind = LineView::Kind::Entry;
  view.name = Trim(text.substr(0, equals));
  // For "a=" the offset equals the text's size, which substr accepts, giving an empty value.
  view.value = Trim(text.substr(equals + 1));
  return view;
}

}  // namespace platform::profile::detail
