// The in-memory picture buttons, 3-D panels, tab strip and images.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "forms/extra_controls.h"
#include "forms/sim/sim_container.h"
#include "forms/sim/sim_control.h"

namespace forms::sim {

class SimPictureButton : public SimControlOf<PictureButton> {
 public:
  SimPictureButton(SimForm& form, SimControl* parent, const ControlSpec& spec);
  void SetPicture(const std::string& picture) override { picture_ = picture; }
  const std::string& Picture() const { return picture_; }
  bool TakesFocus() const override { return true; }
  // Focus first (LostFocus of the control losing it), then Click.
  bool UserClick();

 private:
  std::string picture_;
};

class SimPanel : public SimContainerOf<SimControlOf<Panel3D>> {
 public:
  SimPanel(SimForm& form, SimControl* parent, const ControlSpec& spec);

 protected:
  Placement Where() override;
};

class SimTabStrip;

class SimTabPage : public SimContainerOf<Container> {
 public:
  SimTabPage(SimTabStrip& strip, int index, std::string caption)
      : strip_(strip), index_(index), caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }

 protected:
  Placement Where() override;

 private:
  SimTabStrip& strip_;
  int index_;
  std::string caption_;
};

class SimTabStrip : public SimControlOf<TabStrip> {
 public:
  SimTabStrip(SimForm& form, SimControl* parent, const ControlSpec& spec);
  Container& AddPage(const std::string& caption) override;
  int PageCount() const override { return static_cast<int>(pages_.size()); }
  int CurrentPage() const override { return current_; }
  // From code: shows page INDEX; the focus leaves a control of the page
  // that goes to the back.
  void SetCurrentPage(int index) override;
  bool TakesFocus() const override { return true; }

  int ShownPage() const override { return current_; }
  std::string PageCaption(int index) const;
  // The user clicks tab I: the strip takes the focus, then shows the page.
  bool UserChooseTab(int index);

 private:
  std::vector<std::unique_ptr<SimTabPage>> pages_;
  int current_ = -1;
};

class SimImage : public SimControlOf<Image> {
 public:
  SimImage(SimForm& form, SimControl* parent, const ControlSpec& spec);
  void SetPicture(const std::string& picture) override { picture_ = picture; }
  const std::string& Picture() const { return picture_; }

 private:
  std::string picture_;
};

}  // namespace forms::sim
