#include "ini_edit.h"

#include <vector>

#include "ini_text.h"

namespace platform::profile::detail {
namespace {

struct Line {
  size_t begin;  // first byte (after a byte-order mark on the first line)
  size_t end;    // the line end starts here
  size_t next;   // the next line starts here; next == end when the line has no line end
};

// Lines are classified when asked rather than stored, to keep a large file's
// line table small.
struct Lines {
  std::string_view text;
  std::vector<Line> all;

  size_t size() const { return all.size(); }
  const Line& operator[](size_t i) const { return all[i]; }
  LineView View(size_t i) const { return Classify(text.substr(all[i].begin, all[i].end - all[i].begin)); }
};

Lines SplitLines(std::string_view text) {
  Lines lines{text, {}};
  size_t pos = 0;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) pos = kByteOrderMark.size();
  while (pos < text.size()) {
    size_t eol = text.find_first_of("\r\n", pos);
    if (eol == std::string_view::npos) eol = text.size();
    size_t next = eol;
    if (eol < text.size()) next = (text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n') ? eol + 2 : eol + 1;
    lines.all.push_back({pos, eol, next});
    pos = next;
  }
  return lines;
}

// The line end new lines get: the file's own (that of its first line), LF in
// a file that has none yet.
std::string_view LineEndOf(std::string_view text) {
  size_t eol = text.find_first_of("\r\n");
  if (eol == std::string_view::npos || text[eol] == '\n') return "\n";
  if (eol + 1 < text.size() && text[eol + 1] == '\n') return "\r\n";
  return "\r";
}

bool IsHeader(const Lines& lines, size_t i) { return lines.View(i).kind == LineView::Kind::Header; }

bool IsHeaderOf(const Lines& lines, size_t i, std::string_view section) {
  LineView view = lines.View(i);
  return view.kind == LineView::Kind::Header && EqualsNoCase(view.name, section);
}

bool IsEntry(const Lines& lines, size_t i) { return lines.View(i).kind == LineView::Kind::Entry; }

bool IsEntryOf(const Lines& lines, size_t i, std::string_view key) {
  LineView view = lines.View(i);
  return view.kind == LineView::Kind::Entry && EqualsNoCase(view.name, key);
}

// The index of the next header after line FROM, or the number of lines.
size_t SectionEnd(const Lines& lines, size_t from) {
  size_t i = from + 1;
  while (i < lines.size() && !IsHeader(lines, i)) ++i;
  return i;
}

size_t FirstSection(const Lines& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsHeaderOf(lines, i, section)) return i;
  }
  return lines.size();
}

// Copies TEXT without the lines whose KEEP flag is false.
std::string CopyKept(std::string_view text, const Lines& lines, const std::vector<bool>& keep) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;  // everything before this offset is decided
  for (size_t i = 0; i < lines.size(); ++i) {
    if (keep[i]) continue;
    out.append(text.substr(copied, lines[i].begin - copied));
    copied = lines[i].next;
  }
  out.append(text.substr(copied));
  return out;
}

std::string RemoveSection(std::string_view text, const Lines& lines, std::string_view section) {
  // Every section of that name goes, not only the first: a read sees only the
  // first, so leaving a later duplicate would bring its keys back to life.
  std::vector<bool> keep(lines.size(), true);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!IsHeaderOf(lines, i, section)) continue;
    size_t end = SectionEnd(lines, i);
    for (size_t j = i; j < end; ++j) keep[j] = false;
    i = end - 1;
  }
  return CopyKept(text, lines, keep);
}

std::string RemoveKey(std::string_view text, const Lines& lines, std::string_view section,
                      std::string_view key) {
  size_t header = FirstSection(lines, section);
  if (header == lines.size()) return std::string(text);
  // Duplicates of the key go too, for the same reason as duplicate sections.
  std::vector<bool> keep(lines.size(), true);
  size_t end = SectionEnd(lines, header);
  for (size_t j = header + 1; j < end; ++j) {
    if (IsEntryOf(lines, j, key)) keep[j] = false;
  }
  return CopyKept(text, lines, keep);
}

std::string SetValue(std::string_view text, const Lines& lines, const Edit& edit) {
  std::string_view eol = LineEndOf(text);
  std::string encoded = EncodeValue(edit.value);
  size_t header = FirstSection(lines, edit.section);
  std::string out;
  out.reserve(text.size() + edit.section.size() + edit.key.size() + encoded.size() + 8);

  if (header == lines.size()) {
    out.append(text);
    if (!lines.all.empty() && lines.all.back().next == lines.all.back().end) out.append(eol);
    out.append("[").append(edit.section).append("]").append(eol);
    out.append(edit.key).append("=").append(encoded).append(eol);
    return out;
  }

  size_t end = SectionEnd(lines, header);
  size_t last_entry = header;
  for (size_t j = header + 1; j < end; ++j) {
    if (!IsEntry(lines, j)) continue;
    if (IsEntryOf(lines, j, edit.key)) {
      // Keep the line's own spelling of the key, its blanks around "=" and its
      // line end; only the value changes.
      const Line& line = lines[j];
      size_t value_at = text.find('=', line.begin) + 1;
      while (value_at < line.end && IsBlank(text[value_at])) ++value_at;
      out.append(text.substr(0, value_at));
      out.append(encoded);
      out.append(text.substr(line.end));
      return out;
    }
    last_entry = j;
  }

  // A new key goes right after the last entry of its section, so that blank
  // lines and comments that lead into the next section stay in front of it.
  const Line& after = lines[last_entry];
  out.append(text.substr(0, after.next));
  if (after.next == after.end) out.append(eol);
  // In a file that mixes line ends, a lone CR right before a blank LF line
  // would join it into one CR LF and the blank line would be gone; the line
  // end of the line before never joins what followed it.
  std::string_view own_eol = eol;
  if (eol == "\r" && text.substr(after.next, 1) == "\n") own_eol = text.substr(after.end, after.next - after.end);
  out.append(edit.key).append("=").append(encoded).append(own_eol);
  out.append(text.substr(after.next));
  return out;
}

}  // namespace

std::string EncodeValue(std::string_view value) {
  bool edge_blank = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  bool quoted = Unquote(value).size() != value.size();
  if (edge_blank || quoted) return "\"" + std::string(value) + "\"";
  return std::string(value);
}

std::string ApplyEdit(std::string_view text, const Edit& edit) {
  Lines lines = SplitLines(text);
  switch (edit.kind) {
    case EditKind::RemoveSection:
      return RemoveSection(text, lines, edit.section);
    case EditKind::RemoveKey:
      return RemoveKey(text, lines, edit.section, edit.key);
    case EditKind::SetValue:
      return SetValue(text, lines, edit);
  }
  return std::string(text);
}

}  // namespace platform::profile::detail
