#include "ini_edit.h"

#include "ini_text.h"

namespace platform::profile::detail {
namespace {

struct Line {
  size_t begin;  // first byte (after a byte-order mark on the first line)
  size_t end;    // the line end starts here
  size_t next;   // the next line starts here; next == end when the line has no line end
};

// The lines of a text, found one at a time and classified when asked. No
// table of lines is kept: a file of short lines would need many times its own
// size for one (a file of blank lines, twenty-four bytes a byte).
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) pos_ = kByteOrderMark.size();
  }

  bool Next(Line* line) {
    if (pos_ >= text_.size()) return false;
    size_t eol = text_.find_first_of("\r\n", pos_);
    if (eol == std::string_view::npos) eol = text_.size();
    size_t next = eol;
    if (eol < text_.size())
      next = (text_[eol] == '\r' && eol + 1 < text_.size() && text_[eol + 1] == '\n') ? eol + 2 : eol + 1;
    *line = {pos_, eol, next};
    pos_ = next;
    return true;
  }

  LineView View(const Line& line) const { return Classify(text_.substr(line.begin, line.end - line.begin)); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The line end new lines get: the file's own (that of its first line), LF in
// a file that has none yet.
std::string_view LineEndOf(std::string_view text) {
  size_t eol = text.find_first_of("\r\n");
  if (eol == std::string_view::npos || text[eol] == '\n') return "\n";
  if (eol + 1 < text.size() && text[eol + 1] == '\n') return "\r\n";
  return "\r";
}

bool IsHeaderOf(const LineView& view, std::string_view section) {
  return view.kind == LineView::Kind::Header && EqualsNoCase(view.name, section);
}

// Moves CURSOR past the header of the first section named SECTION, which it
// places in HEADER. False when there is no such section.
bool FindSection(LineCursor& cursor, std::string_view section, Line* header) {
  while (cursor.Next(header)) {
    if (IsHeaderOf(cursor.View(*header), section)) return true;
  }
  return false;
}

// Copies the text while dropping lines: each dropped line is passed to Drop,
// and Finish copies the rest.
class Copier {
 public:
  explicit Copier(std::string_view text) : text_(text) { out_.reserve(text.size()); }
  void Drop(const Line& line) {
    out_.append(text_.substr(copied_, line.begin - copied_));
    copied_ = line.next;
  }
  std::string Finish() {
    out_.append(text_.substr(copied_));
    return std::move(out_);
  }

 private:
  std::string_view text_;
  std::string out_;
  size_t copied_ = 0;  // everything before this offset is decided
};

std::string RemoveSection(std::string_view text, std::string_view section) {
  // Every section of that name goes, not only the first: a read sees only the
  // first, so leaving a later duplicate would bring its keys back to life.
  LineCursor cursor(text);
  Copier copy(text);
  bool dropping = false;
  Line line;
  while (cursor.Next(&line)) {
    LineView view = cursor.View(line);
    if (view.kind == LineView::Kind::Header) dropping = IsHeaderOf(view, section);
    if (dropping) copy.Drop(line);
  }
  return copy.Finish();
}

std::string RemoveKey(std::string_view text, std::string_view section, std::string_view key) {
  LineCursor cursor(text);
  Line line;
  if (!FindSection(cursor, section, &line)) return std::string(text);
  // Duplicates of the key go too, for the same reason as duplicate sections.
  Copier copy(text);
  while (cursor.Next(&line)) {
    LineView view = cursor.View(line);
    if (view.kind == LineView::Kind::Header) break;
    if (view.kind == LineView::Kind::Entry && EqualsNoCase(view.name, key)) copy.Drop(line);
  }
  return copy.Finish();
}

// Whether TEXT's last line lacks a line end (a byte-order mark alone is no line).
bool LastLineIsOpen(std::string_view text) {
  size_t start = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  return text.size() > start && text.back() != '\n' && text.back() != '\r';
}

std::string SetValue(std::string_view text, const Edit& edit) {
  std::string_view eol = LineEndOf(text);
  std::string encoded = EncodeValue(edit.value);
  std::string out;
  out.reserve(text.size() + edit.section.size() + edit.key.size() + encoded.size() + 8);

  LineCursor cursor(text);
  Line header;
  if (!FindSection(cursor, edit.section, &header)) {
    out.append(text);
    if (LastLineIsOpen(text)) out.append(eol);
    out.append("[").append(edit.section).append("]").append(eol);
    out.append(edit.key).append("=").append(encoded).append(eol);
    return out;
  }

  Line last_entry = header;
  Line line;
  while (cursor.Next(&line)) {
    LineView view = cursor.View(line);
    if (view.kind == LineView::Kind::Header) break;
    if (view.kind != LineView::Kind::Entry) continue;
    if (EqualsNoCase(view.name, edit.key)) {
      // Keep the line's own spelling of the key, its blanks around "=" and its
      // line end; only the value changes.
      size_t value_at = text.find('=', line.begin) + 1;
      while (value_at < line.end && IsBlank(text[value_at])) ++value_at;
      out.append(text.substr(0, value_at));
      out.append(encoded);
      out.append(text.substr(line.end));
      return out;
    }
    last_entry = line;
  }

  // A new key goes right after the last entry of its section, so that blank
  // lines and comments that lead into the next section stay in front of it.
  const Line& after = last_entry;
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
  switch (edit.kind) {
    case EditKind::RemoveSection:
      return RemoveSection(text, edit.section);
    case EditKind::RemoveKey:
      return RemoveKey(text, edit.section, edit.key);
    case EditKind::SetValue:
      return SetValue(text, edit);
  }
  return std::string(text);
}

}  // namespace platform::profile::detail
