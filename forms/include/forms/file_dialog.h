// The file dialog (the common dialog control): the Open dialog with its title,
// filter and chosen file.
#pragma once

#include <string>

namespace forms {

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  std::string DialogTitle;
  std::string Filter;     // "description|pattern"
  std::string InitDir;    // the folder it opens in; empty: the folder of FileName, else the desktop's choice
  std::string FileName;   // in: initial; out: full path of the chosen file, unchanged on cancel
  std::string FileTitle;  // out: the chosen file's name without its folder
  // Action = 1: shows the Open dialog and returns when it closes.
  virtual void ShowOpen() = 0;
};

}  // namespace forms
