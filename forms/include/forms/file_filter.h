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
// the chosen file keeps its path as the system spells it ("/snd/Tada.WAV"
// gives "/snd/Tada.WAV" and "Tada.WAV").
//
// The dialog lists each entry labelled with what it lists ("WAV Files
// (*.wav)"). A filter of sounds (one that lists "*.wav") is followed by
// "Sound Files", every format the player plays, and "All Files (*)": the
// desktop's own sounds are seldom .wav files. The dialog opens in the folder
// the caller names, else in the folder of the file it names, else in /usr/bin
// for programs and in the desktop's sound folder for sounds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace forms {

struct FilterEntry {
  std::string description;
  std::string label;                  // as the dialog lists it: "WAV Files (*.wav)"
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

// The label of ENTRY: its description followed by its patterns, unless the
// description lists them already. A programs entry lists every executable.
inline std::string FilterLabel(const FilterEntry& entry) {
  if (entry.programs) return "Programs (*)";
  if (entry.description.find('(') != std::string::npos) return entry.description;
  std::string patterns;
  for (const std::string& pattern : entry.patterns) patterns += (patterns.empty() ? "" : " ") + pattern;
  return entry.description + " (" + (patterns.empty() ? "*" : patterns) + ")";
}

// The entries the dialog lists for FILTER, labelled; SOUND_EXTENSIONS are
// the formats the player plays (lower case, no dot).
inline std::vector<FilterEntry> OfferedEntries(std::string_view filter,
                                               const std::vector<std::string>& sound_extensions) {
  std::vector<FilterEntry> entries = ParseFilter(filter);
  bool sounds = false;
  for (FilterEntry& entry : entries) {
    entry.label = FilterLabel(entry);
    for (const std::string& pattern : entry.patterns)
      sounds = sounds || platform::paths::EqualsNoCase(pattern, "*.wav");
  }
  if (sounds) {
    FilterEntry all_sounds{"Sound Files", "", {}, false};
    for (const std::string& extension : sound_extensions) all_sounds.patterns.push_back("*." + extension);
    all_sounds.label = FilterLabel(all_sounds);
    entries.push_back(std::move(all_sounds));
    entries.push_back(FilterEntry{"All Files", "All Files (*)", {"*"}, false});
  }
  return entries;
}

// The Linux folder the dialog opens in: INIT_DIR when it names a folder (in
// the settings' path form, found without regard to case), else the folder of
// FILE_NAME, else /usr/bin for programs and SOUND_FOLDER for anything else.
inline std::string StartFolder(std::string_view init_dir, std::string_view file_name, bool programs,
                               std::string_view sound_folder) {
  auto folder_of = [](std::string_view path) -> std::string {
    if (path.empty()) return {};
    auto found = platform::paths::Resolve(path);
    std::error_code error;
    return found && std::filesystem::is_directory(*found, error) ? *found : std::string();
  };
  if (std::string folder = folder_of(init_dir); !folder.empty()) return folder;
  std::string_view name = file_name;
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    if (std::string folder = folder_of(name.substr(0, slash == 0 ? 1 : slash)); !folder.empty()) return folder;
  }
  return programs ? std::string("/usr/bin") : std::string(sound_folder);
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
  std::string file_name;   // a program's module path, or a file's Linux path
  std::string file_title;  // the name without its folder
};

// The FileName and FileTitle for LINUX_PATH chosen under filter ENTRY.
inline FileChoice MapChosenFile(const FilterEntry* entry, std::string_view linux_path) {
  if (entry != nullptr && entry->programs) {
    return {platform::paths::ProgramModulePath(linux_path), platform::paths::ProgramFileName(linux_path)};
  }
  std::string_view name = linux_path;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return {std::string(linux_path), std::string(name)};
}

}  // namespace forms
