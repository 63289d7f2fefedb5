#include "forms/sim/sim_file_dialog.h"

#include <deque>

#include "forms/file_filter.h"

namespace forms::sim {
namespace {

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
  script.history.push_back(Shown{DialogTitle, Filter, FileName});
  if (script.answers.empty()) {
    ++script.unscripted;
    return;  // as a cancel: FileName and FileTitle stay as they are
  }
  std::optional<std::string> answer = script.answers.front();
  script.answers.pop_front();
  if (!answer) return;
  std::vector<FilterEntry> entries = ParseFilter(Filter);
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
