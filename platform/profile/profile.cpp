#include "platform/profile.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "file_update.h"
#include "ini_edit.h"
#include "ini_scan.h"
#include "ini_text.h"
#include "platform/buffer.h"
#include "read_cache.h"

namespace platform::profile {
namespace {

using detail::EqualsNoCase;
using detail::LineView;
using detail::Scan;

// The keys of the first section of a name, in file order.
class ListKeys : public detail::ScanHandler {
 public:
  explicit ListKeys(std::string_view section) : section_(section) {}

  Scan OnHeader(std::string_view name) override {
    if (inside_) return Scan::Stop;
    inside_ = EqualsNoCase(name, section_);
    return inside_ ? Scan::Lines : Scan::HeadersOnly;
  }

  Scan OnLine(const LineView& line) override {
    if (line.kind == LineView::Kind::Entry) keys_.emplace_back(line.name);
    return Scan::Lines;
  }

  std::vector<std::string>& keys() { return keys_; }

 private:
  std::string_view section_;
  bool inside_ = false;
  std::vector<std::string> keys_;
};

class ListSections : public detail::ScanHandler {
 public:
  Scan OnHeader(std::string_view name) override {
    names_.emplace_back(name);
    return Scan::HeadersOnly;
  }

  std::vector<std::string>& names() { return names_; }

 private:
  std::vector<std::string> names_;
};

// Places NAMES as a list of zero-terminated strings ended by one more zero.
// When they do not fit, the last one that starts is cut and the list ends
// with two zeros; the result is then SIZE - 2.
int PlaceList(const std::vector<std::string>& names, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  size_t room = static_cast<size_t>(size);
  size_t pos = 0;
  for (const std::string& name : names) {
    if (pos + name.size() + 1 > room - 1) {
      size_t fit = room - 2 > pos ? room - 2 - pos : 0;
      std::memcpy(buffer + pos, name.data(), fit);
      buffer[room - 2] = '\0';
      buffer[room - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + pos, name.data(), name.size());
    pos += name.size();
    buffer[pos++] = '\0';
  }
  buffer[pos] = '\0';
  return static_cast<int>(pos);
}

// The default loses its trailing blanks, as a value read from the file does.
std::string_view DefaultText(const char* default_value) {
  std::string_view text = default_value ? default_value : "";
  while (!text.empty() && detail::IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The one line of a message that says why a write was refused.
std::optional<std::string> Refusal(const char* section, const char* key, const char* value) {
  // A line end inside a name or value would add lines of its own to the file:
  // a value could then plant entries or whole sections.
  auto has_line_end = [](const char* text) { return text && std::strpbrk(text, "\r\n"); };
  if (has_line_end(section)) return "the section name contains a line break";
  if (has_line_end(key)) return "the key contains a line break";
  if (has_line_end(value)) return "the value contains a line break";
  if (key) {
    std::string_view name = detail::Trim(key);
    if (name.find('=') != std::string_view::npos) return "the key contains \"=\"";
    if (!name.empty() && (name.front() == '[' || name.front() == ';')) {
      return "the key starts with \"" + std::string(1, name.front()) + "\"";
    }
  }
  return std::nullopt;
}

}  // namespace

Reading Read(const std::string& path, const char* section, const char* key, const char* default_value, char* buffer,
             int size) {
  Reading reading;
  if (!section) {
    ListSections lister;
    reading.file = detail::ScanFile(path, lister);
    reading.count = PlaceList(lister.names(), buffer, size);
    return reading;
  }
  std::string_view section_name = detail::Trim(section);
  if (!key) {
    ListKeys lister(section_name);
    reading.file = detail::ScanFile(path, lister);
    reading.count = PlaceList(lister.keys(), buffer, size);
    return reading;
  }
  std::optional<int> placed = detail::CachedValue(path, section_name, detail::Trim(key), buffer, size, &reading.file);
  if (placed) {
    reading.presence = Presence::Found;
    reading.count = *placed;
  } else {
    reading.count = CopyToBuffer(DefaultText(default_value), buffer, size);
  }
  return reading;
}

int GetString(const std::string& path, const char* section, const char* key, const char* default_value, char* buffer,
              int size) {
  return Read(path, section, key, default_value, buffer, size).count;
}

Result<> WriteString(const std::string& path, const char* section, const char* key, const char* value) {
  // Without a section there is nothing to change; the Windows call uses this
  // form to flush a cache, and the parses this store keeps never outlive a
  // change of their file.
  if (!section) return {};
  if (std::optional<std::string> refusal = Refusal(section, key, value)) {
    return Error{"cannot write " + path + ": " + *refusal};
  }
  detail::Edit edit;
  edit.section = detail::Trim(section);
  if (!key) {
    edit.kind = detail::EditKind::RemoveSection;
  } else if (!value) {
    edit.kind = detail::EditKind::RemoveKey;
    edit.key = detail::Trim(key);
  } else {
    edit.kind = detail::EditKind::SetValue;
    edit.key = detail::Trim(key);
    edit.value = value;
  }
  detail::Creation creation =
      edit.kind == detail::EditKind::SetValue ? detail::Creation::Allowed : detail::Creation::Forbidden;
  return detail::UpdateFile(path, creation, [&](const std::string& current) -> std::optional<std::string> {
    std::string text = detail::ApplyEdit(current, edit);
    if (text == current) return std::nullopt;
    return text;
  });
}

Result<std::vector<std::string>> SectionNames(const std::string& path) {
  ListSections lister;
  Result<> read = detail::ScanFile(path, lister);
  if (!read.ok()) return Error{read.error()};
  return std::move(lister.names());
}

}  // namespace platform::profile
