// The About box (about3d): the program's icon, title and version, a copyright
// notice, the maker's logo and two figures read at the moment it opens, free
// memory and free resources. Everything but its four controls is drawn once,
// while the box is built, onto the form's persistent background; the layout is
// computed at the same time from the sizes of the controls and of the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "forms/controls.h"
#include "forms/extra_controls.h"
#include "forms/form.h"
#include "forms/toolkit.h"

namespace about {

// What the box shows of the program. The program fills it from its
// program-wide values; the defaults are the program's own.
struct AboutInfo {
  std::string title = "Quillet";
  std::string version = "5.0";
  // The toolkit's picture of the main form's icon.
  std::string icon_picture = "icon";
};

// The copyright line under the version.
inline constexpr char kCopyrightNotice[] = "Copyright \xC2\xA9 Varnolex. All rights reserved.";
// The brand word printed letter-spaced under the logo.
inline constexpr char kBrandWord[] = "VARNOLEX";
// The toolkit's picture of the maker's logo, 181 x 50 pixels.
inline constexpr char kLogoPicture[] = "logo";

// "1024 KB" for 1,048,576 bytes: whole kilobytes, rounded to the nearest (a
// remainder of exactly half a kilobyte rounds up), plain digits; a figure
// that rounds to zero has no digits at all (" KB").
std::string MemoryText(std::uint64_t free_bytes);
// " 45%": the percentage with the blank that number-to-text conversion keeps
// for the sign of a non-negative number.
std::string ResourcesText(unsigned percent);

class AboutBox {
 public:
  // Creates about3d with TOOLKIT and runs its creation step: the controls are
  // placed, the background drawn and both figures read. Not shown yet.
  static std::unique_ptr<AboutBox> Load(forms::Toolkit& toolkit, const AboutInfo& info);
  ~AboutBox();
  AboutBox(const AboutBox&) = delete;
  AboutBox& operator=(const AboutBox&) = delete;

  // Shows the box modal; on a desktop this returns when the box was closed.
  void Show();
  bool Loaded() const;
  forms::Form& form() { return *form_; }
  forms::Label& label1() { return *label1_; }
  forms::Image& image1() { return *image1_; }
  forms::Image& image2() { return *image2_; }
  forms::CommandButton& command1() { return *command1_; }

  // The handlers of the box.
  void Command1_Click();
  void Label1_MouseDown(int button, int shift, int x, int y);

  // The drawing routines: a sunken bevel W twips outside CONTROL's edges, and
  // the raised frame along the inside of the box's border.
  void SunkenBevel(forms::Control& control, int w);
  void RaisedFrame();

 private:
  AboutBox() = default;
  void Build(forms::Toolkit& toolkit);
  void Form_Load();  // the creation step
  // Two lines, dark gray over white, across the text column at the print
  // position.
  void EtchedRule();

  // Control geometry in pixels, the box's own unit.
  struct PixelRect {
    double left, top, width, height;
  };
  PixelRect InPixels(const forms::Control& control) const;
  void MoveInPixels(forms::Control& control, double left, double top, double width, double height);
  double ClientWidthPixels() const;
  double ClientHeightPixels() const;

  AboutInfo info_;
  double text_column_ = 0;  // pixels; every line of text starts here
  double tppx_ = 15;
  double tppy_ = 15;
  int screen_width_ = 0;
  int screen_height_ = 0;
  std::unique_ptr<forms::Form> form_;
  forms::Label* label1_ = nullptr;
  forms::Image* image1_ = nullptr;
  forms::Image* image2_ = nullptr;
  forms::CommandButton* command1_ = nullptr;
};

// The icon menu's "&About Quillet..." command: builds the box afresh with the
// installed toolkit and shows it modal. On a desktop it returns when the box
// has been closed; a toolkit that cannot block (the in-memory one) returns at
// once and the box stays loaded until OK is chosen.
void ShowAboutBox(const AboutInfo& info);
// The box while it is loaded, or null.
AboutBox* LoadedAboutBox();
// Unloads the box if it is loaded; the program calls it before it takes its
// toolkit down.
void UnloadAboutBox();

}  // namespace about
