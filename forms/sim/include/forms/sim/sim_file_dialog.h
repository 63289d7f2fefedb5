// The in-memory file dialog: it answers from a script of the user's choices
// instead of asking. Each ShowOpen takes the next answer from the queue (a
// Linux path the user picks, or a cancel) and maps a chosen path as the
// desktop dialog does (forms/file_filter.h). An empty queue counts as a
// cancel and is remembered, so a test can see it forgot an answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "forms/file_dialog.h"

namespace forms::sim {

class SimFileDialog : public FileDialog {
 public:
  void ShowOpen() override;

  // What the dialog showed each time it was opened.
  struct Shown {
    std::string title;
    std::string filter;
    std::string initial_file_name;
    std::vector<std::string> labels;  // the filter entries as listed
    std::string folder;               // the Linux folder it opened in
  };

  // Queues the next answer: the path (Linux form) the user picks, or
  // std::nullopt for Cancel.
  static void ScriptNext(std::optional<std::string> linux_path);
  static void ScriptCancel() { ScriptNext(std::nullopt); }
  static int PendingAnswers();
  static const std::vector<Shown>& History();
  // Opens that found no scripted answer.
  static int UnscriptedShows();
  // Empties the script and the history (a fresh toolkit does this too).
  static void ResetScript();
};

}  // namespace forms::sim
