/*
 * Stands in for the file dialog with answers queued beforehand. One script serves all dialogs in
 * the process: ScriptNext adds an answer at the back, each ShowOpen takes one from the front, and
 * ResetScript clears answers, history and count together.
 */
#include "forms/sim/sim_file_dialog.h"

#include <deque>

#include "forms/file_filter.h"
#include "platform/backend.h"

namespace forms::sim {
namespace {

// An empty optional in answers means the user cancels; unscripted counts the shows that found no
// answer waiting.
struct Script {
  std::deque<std::optional<std::string>> answers;
  std::vector<SimFileDialog::Shown> history;
  int unscripted = 0;
};

Script& TheScript() {
  static Script script;
  return script;
}

}  // namespace

void SimFileDialog::ShowOpen() {
  Script& script = TheScript();
  // Used only when there is no sound backend to name the playable extensions.
  std::vector<std::string> extensions{"wav"};
  std::string sound_folder;
  if (platform::HasBackend() && platform::CurrentBackend().sound != nullptr) {
    extensions = platform::CurrentBackend().sound->PlayableExtensions();
    sound_folder = platform::CurrentBackend().sound->SoundFolder();
  }
  std::vector<FilterEntry> offered = OfferedEntries(Filter, extensions);
  Shown shown{DialogTitle, Filter, FileName, {}, {}};
  for (const FilterEntry& entry : offered) shown.labels.push_back(entry.label);
  const bool programs = !offered.empty() && offered.front().programs;
  shown.folder = StartFolder(InitDir, FileName, programs, sound_folder);
  // Recorded before the answer is looked at, so cancelled and unscripted shows are in the history
  // as well.
  script.history.push_back(std::move(shown));
  if (script.answers.empty()) {
    ++script.unscripted;
    return;  // as a cancel: FileName and FileTitle stay as they are
  }
  std::optional<std::string> answer = script.answers.front();
  script.answers.pop_front();
  if (!answer) return;
  std::vector<FilterEntry> entries = ParseFilter(Filter);
  // The answer is mapped by the first entry of the filter itself, not by the offered list; a
  // filter without entries passes null.
  FileChoice choice = MapChosenFile(entries.empty() ? nullptr : &entries.front(), *answer);
  FileName = choice.file_name;
  FileTitle = choice.file_title;
}

void SimFileDialog::ScriptNext(std::optional<std::string> linux_path) {
  TheScript().answers.push_back(std::move(linux_path));
}

int SimFileDialog::PendingAnswers() { return static_cast<int>(TheScript().answers.size()); }

const std::vector<SimFileDialog::Shown>& SimFileDialog::History() { return TheScript().history; }

int SimFileDialog::UnscriptedShows() { return TheScript().unscripted; }

void SimFileDialog::ResetScript() { TheScript() = Script{}; }

}  // namespace forms::sim
