// How the file dialog reads its filter and names the file the user chose.
// Both toolkits use these rules, so a test of the in-memory dialog proves the
// same mapping the desktop dialog makes.
//
// A filter is "description|pattern" pairs joined by "|"; patterns may list
// several wildcards separated by ";". A pattern of programs ("*.exe") offers
// every executable file, whatever its name, because Linux programs carry no
// extension; the chosen program is then named as a program module
// ("/usr/bin/xterm" gives FileName "\usr\bin\xterm.EXE", FileTitle
// "xterm.EXE"). Any other pattern matches names without regard to case, and
// the chosen file keeps its name ("/snd/Tada.WAV" gives "\snd\Tada.WAV" and
// "Tada.WAV").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace forms {

struct FilterEntry {
  std::string description;
  std::vector<std::string> patterns;  // "*.wav", "*.exe", …
  bool programs = false;              // the entry offers executable programs
};

inline std::vector<FilterEntry> ParseFilter(std::string_view filter) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  std::vector<FilterEntry> entries;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    FilterEntry entry;
    entry.description = parts[i];
    std::string one;
    auto flush = [&] {
      while (!one.empty() && one.front() == ' ') one.erase(one.begin());
      while (!one.empty() && one.back() == ' ') one.pop_back();
      if (!one.empty()) {
        if (platform::paths::EqualsNoCase(one, "*.exe")) entry.programs = true;
        entry.patterns.push_back(one);
      }
      one.clear();
    };
    for (char c : parts[i + 1]) {
      if (c == ';') {
        flush();
      } else {
        one += c;
      }
    }
    flush();
    entries.push_back(std::move(entry));
  }
  // A filter without "|" is taken as one bare pattern, so "*.wav" still works.
  if (entries.empty() && !filter.empty()) {
    return ParseFilter(std::string(filter) + "|" + std::string(filter));
  }
  return entries;
}

// Whether ENTRY offers the file NAME (no folder); EXECUTABLE says whether the
// file has an execute permission bit.
inline bool FilterOffers(const FilterEntry& entry, std::string_view name, bool executable) {
  if (entry.programs && executable) return true;
  for (const std::string& pattern : entry.patterns) {
    if (platform::files::WildcardMatchNoCase(pattern, name)) return true;
  }
  return entry.patterns.empty();
}

struct FileChoice {
  std::string file_name;   // Windows-form path
  std::string file_title;  // the name without its folder
};

// The FileName and FileTitle for LINUX_PATH chosen under filter ENTRY.
inline FileChoice MapChosenFile(const FilterEntry* entry, std::string_view linux_path) {
  if (entry != nullptr && entry->programs) {
    return {platform::paths::ProgramModulePath(linux_path), platform::paths::ProgramFileName(linux_path)};
  }
  std::string_view name = linux_path;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return {platform::paths::ToWindows(linux_path), std::string(name)};
}

}  // namespace forms
