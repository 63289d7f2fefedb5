// The hidden file list: the files of one folder that match its pattern.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms {

class FileListBox {
 public:
  explicit FileListBox(std::string pattern = "*.*");
  ~FileListBox();
  FileListBox(const FileListBox&) = delete;
  FileListBox& operator=(const FileListBox&) = delete;

  // Lists the matching files of FOLDER (a Windows-form path) at once. A folder
  // that is missing or cannot be listed leaves the list empty.
  void SetPath(const std::string& folder);

  // Sets the folder as SetPath does, without holding up the program's thread,
  // and runs THEN on that thread once the list holds the folder's files: at
  // once when the folder was read before and has not changed, else when it
  // has been read in the background. Requests are answered in the order they
  // were made, so the list holds FOLDER's files while THEN runs. THEN must
  // not destroy the list.
  void SetPathThen(const std::string& folder, std::function<void()> then);
  // Runs FN in its turn: at once when no earlier SetPathThen still waits for
  // its folder, else right after the last of those.
  void InTurn(std::function<void()> fn);
  // Whether something given to InTurn now would run at once: no SetPathThen
  // waits and no request is running.
  bool TurnIsNow() const;

  const std::string& Path() const { return path_; }
  const std::string& Pattern() const { return pattern_; }
  int ListCount() const { return names_ ? static_cast<int>(names_->size()) : 0; }
  // The file name without its folder; empty outside 0 .. ListCount() - 1.
  std::string List(int index) const;

 private:
  struct Request;
  struct Queue;
  void RunWhatIsReady();

  std::string pattern_;
  std::string path_;
  std::shared_ptr<const std::vector<std::string>> names_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace forms
