// Controls beyond the standard ones: picture buttons, 3-D panels, the tab
// strip and images.
#pragma once

#include <functional>
#include <string>

#include "forms/controls.h"
#include "forms/form.h"

namespace forms {

// A picture button (SSCommand): a square button with a picture and no caption.
class PictureButton : public Control {
 public:
  // PICTURE names a picture the toolkit has ("speaker").
  virtual void SetPicture(const std::string& picture) = 0;
  std::function<void()> on_click;
};

// A 3-D panel (SSPanel): a bevelled frame that can hold controls.
class Panel3D : public Control, public Container {};

// The tab strip (MhTab): captioned pages; choosing a tab shows its page.
class TabStrip : public Control {
 public:
  virtual Container& AddPage(const std::string& caption) = 0;
  virtual int PageCount() const = 0;
  virtual int CurrentPage() const = 0;
  virtual void SetCurrentPage(int index) = 0;
};

// A picture box without a window of its own.
class Image : public Control {
 public:
  virtual void SetPicture(const std::string& picture) = 0;  // "icon", "logo", …
};

}  // namespace forms
