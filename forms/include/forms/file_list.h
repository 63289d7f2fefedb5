// The hidden file list: the files of one folder that match its pattern.
#pragma once

#include <string>
#include <vector>

namespace forms {

class FileListBox {
 public:
  explicit FileListBox(std::string pattern = "*.*") : pattern_(std::move(pattern)) {}

  // Lists the matching files of FOLDER (a Windows-form path). A folder that is
  // missing or cannot be listed leaves the list empty.
  void SetPath(const std::string& folder);
  const std::string& Path() const { return path_; }
  const std::string& Pattern() const { return pattern_; }
  int ListCount() const { return static_cast<int>(names_.size()); }
  // The file name without its folder; empty outside 0 .. ListCount() - 1.
  std::string List(int index) const;

 private:
  std::string pattern_;
  std::string path_;
  std::vector<std::string> names_;
};

}  // namespace forms
