#include "about/about_box.h"

#include <cmath>
#include <string_view>

#include "forms/canvas.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace about {
namespace {

using forms::Canvas;
using forms::ControlSpec;
using forms::Rect;
using forms::ScaleUnit;

constexpr win::COLORREF kBlack = win::RGB(0, 0, 0);
constexpr win::COLORREF kDarkBlue = win::RGB(0, 0, 128);
constexpr win::COLORREF kLightGray = win::RGB(192, 192, 192);
constexpr win::COLORREF kDarkGray = win::RGB(128, 128, 128);
constexpr win::COLORREF kWhite = win::RGB(255, 255, 255);

// The design of the box and its controls, in twips.
constexpr int kDesignWidth = 5640;
constexpr int kDesignHeight = 3555;
constexpr Rect kLabel1Design{60, 60, 5460, 255};
constexpr Rect kImage1Design{165, 480, 480, 480};
constexpr Rect kImage2Design{1125, 1290, 2715, 750};
constexpr Rect kCommand1Design{4620, 480, 855, 375};

// Halves go to the even neighbour, as the forms run-time's conversion to a
// whole number does.
double RoundToWhole(double value) { return std::nearbyint(value); }

int ToTwips(double pixels, double twips_per_pixel) { return static_cast<int>(std::lround(pixels * twips_per_pixel)); }

// Never destroyed at exit: by then the toolkit that made the form may be
// gone. The program unloads the box with UnloadAboutBox first.
std::unique_ptr<AboutBox>& Instance() {
  static auto* box = new std::unique_ptr<AboutBox>();
  return *box;
}

}  // namespace

std::string MemoryText(std::uint64_t free_bytes) {
  // Whole kilobytes in integers: a 64-bit count is wider than a double holds
  // exactly.
  std::uint64_t kilobytes = free_bytes / 1024 + (free_bytes % 1024 >= 512 ? 1 : 0);
  std::string digits = kilobytes == 0 ? std::string() : std::to_string(kilobytes);
  return digits + " KB";
}

std::string ResourcesText(unsigned percent) { return " " + std::to_string(percent) + "%"; }

std::unique_ptr<AboutBox> AboutBox::Load(forms::Toolkit& toolkit, const AboutInfo& info) {
  std::unique_ptr<AboutBox> box(new AboutBox());
  box->info_ = info;
  box->Build(toolkit);
  box->Form_Load();
  return box;
}

AboutBox::~AboutBox() {
  if (form_ && form_->Loaded()) form_->Unload();
}

void AboutBox::Build(forms::Toolkit& toolkit) {
  tppx_ = toolkit.TwipsPerPixelX();
  tppy_ = toolkit.TwipsPerPixelY();
  screen_width_ = toolkit.ScreenWidth();
  screen_height_ = toolkit.ScreenHeight();

  forms::FormSpec spec;
  spec.name = "about3d";
  spec.caption = "";
  // The window's own title, for the window list and assistive technology;
  // with no caption the box still has no title bar.
  spec.window_title = "About " + info_.title;
  spec.bounds = Rect{0, 0, kDesignWidth, kDesignHeight};
  spec.border = forms::Border::FixedSingle;
  spec.control_box = false;
  spec.min_button = false;
  spec.max_button = false;
  spec.back_color = kLightGray;
  form_ = toolkit.CreateForm(spec);

  label1_ = &form_->AddLabel(ControlSpec{"Label1", kLabel1Design, "Label1", 0});
  label1_->SetAlignment(forms::TextAlign::Center);
  label1_->SetFont("MS Sans Serif", 9.75);
  label1_->on_mouse_down = [this](int button, int shift, int x, int y) { Label1_MouseDown(button, shift, x, y); };

  image1_ = &form_->AddImage(ControlSpec{"Image1", kImage1Design, "", -1});
  image2_ = &form_->AddImage(ControlSpec{"Image2", kImage2Design, "", -1});
  image2_->SetPicture(kLogoPicture);

  command1_ = &form_->AddButton(ControlSpec{"Command1", kCommand1Design, "OK", 1});
  // Escape closes the box as OK does; Enter and Space already press the OK
  // button while it has the focus, which it has as the box's only button.
  command1_->SetRole(forms::ButtonRole::Cancel);
  command1_->on_click = [this] { Command1_Click(); };
}

void AboutBox::Show() { form_->Show(forms::ShowMode::Modal); }

bool AboutBox::Loaded() const { return form_ && form_->Loaded(); }

AboutBox::PixelRect AboutBox::InPixels(const forms::Control& control) const {
  Rect r = control.Bounds();
  return PixelRect{r.left / tppx_, r.top / tppy_, r.width / tppx_, r.height / tppy_};
}

void AboutBox::MoveInPixels(forms::Control& control, double left, double top, double width, double height) {
  control.Move(Rect{ToTwips(left, tppx_), ToTwips(top, tppy_), ToTwips(width, tppx_), ToTwips(height, tppy_)});
}

double AboutBox::ClientWidthPixels() const { return form_->ScaleWidth() / tppx_; }
double AboutBox::ClientHeightPixels() const { return form_->ScaleHeight() / tppy_; }

// What the two figures measure here, and where to look when nothing is heard.
constexpr const char* kFiguresExplained =
    "Free Memory: the memory the system can still give programs (MemAvailable, or what is left under this "
    "program's memory limit).\n"
    "Free Resources: the share of this program's open-file limit that is still free.\n"
    "No sound at all? Quillet plays through the desktop's sound server (PulseAudio, or PipeWire's PulseAudio "
    "service); see Help, \"When nothing is heard\".";

void AboutBox::Form_Load() {
  Canvas& canvas = form_->Background();
  canvas.SetScaleUnit(ScaleUnit::Pixels);

  // The icon, and the title strip in the caption colours of the moment.
  image1_->SetPicture(info_.icon_picture);
  label1_->SetColors(win::GetSysColor(win::COLOR_CAPTIONTEXT), win::GetSysColor(win::COLOR_ACTIVECAPTION));
  label1_->SetCaption("About " + info_.title);
  form_->SetToolTip(kFiguresExplained);

  // The strip across the top, sunk by one pixel.
  const double client_width = ClientWidthPixels();
  MoveInPixels(*label1_, 4, 4, client_width - 8, InPixels(*label1_).height);
  SunkenBevel(*label1_, 15);

  // The icon as far from the left edge as below the strip; OK level
  // with it, the same distance from the right edge.
  const PixelRect strip = InPixels(*label1_);
  PixelRect icon = InPixels(*image1_);
  const double margin = icon.top - (strip.top + strip.height);
  MoveInPixels(*image1_, margin, icon.top, icon.width, icon.height);
  icon = InPixels(*image1_);
  const PixelRect ok = InPixels(*command1_);
  MoveInPixels(*command1_, client_width - (ok.width + icon.left), icon.top, ok.width, ok.height);

  // The icon sunk by three pixels.
  SunkenBevel(*image1_, 45);

  // Title, version and notice in the text column.
  text_column_ = RoundToWhole(icon.left + icon.width + 32);
  const double text_column = text_column_;
  canvas.CurrentX = text_column;
  canvas.CurrentY = icon.top - 4;
  canvas.SetFontSize(14);
  canvas.SetForeColor(kDarkBlue);
  canvas.Print(info_.title, Canvas::LineEnd::EndLine);
  canvas.SetFontSize(10);
  canvas.SetForeColor(kBlack);
  canvas.CurrentX = text_column;
  canvas.Print("Version " + info_.version, Canvas::LineEnd::EndLine);
  canvas.CurrentX = text_column;
  canvas.Print(kCopyrightNotice, Canvas::LineEnd::EndLine);

  // The first rule; the print position is left at its lower line.
  EtchedRule();

  // The logo, and the brand word spread under it over the logo's
  // width less 8 pixels. A word wider than that gives a negative gap and the
  // letters overlap: nothing guards against it.
  PixelRect logo = InPixels(*image2_);
  MoveInPixels(*image2_, text_column, canvas.CurrentY + 8, logo.width, logo.height);
  logo = InPixels(*image2_);
  canvas.CurrentY = logo.top + logo.height - 2;
  canvas.CurrentX = text_column;
  const std::string_view brand = kBrandWord;
  const double gap = RoundToWhole(((logo.width - 8) - canvas.TextWidth(std::string(brand))) / 7);
  for (std::size_t i = 0; i < brand.size(); ++i) {
    const bool last = i + 1 == brand.size();
    canvas.Print(std::string(1, brand[i]), last ? Canvas::LineEnd::EndLine : Canvas::LineEnd::Continue);
    if (!last) canvas.CurrentX += gap;
  }

  // The second rule below the logo.
  canvas.CurrentY = logo.top + logo.height + 20;
  EtchedRule();

  // The two figures, read now so that each opening shows the
  // figures of its moment.
  const std::uint64_t free_bytes = win::GetFreeSpace(0);
  const unsigned free_percent = win::GetFreeSystemResources(win::GFSR_SYSTEMRESOURCES);
  canvas.CurrentY += 8;
  canvas.CurrentX = text_column;
  canvas.Print("Free Memory: " + MemoryText(free_bytes), Canvas::LineEnd::EndLine);
  canvas.CurrentX = text_column;
  canvas.Print("Free Resources: " + ResourcesText(free_percent), Canvas::LineEnd::EndLine);

  // The box is as high as its content; its width stays as designed.
  Rect bounds = form_->Bounds();
  bounds.width = kDesignWidth;
  bounds.height = ToTwips(canvas.CurrentY + 16, tppy_);
  form_->Move(bounds);

  // The frame follows the final client area.
  RaisedFrame();

  // Centred on the screen.
  bounds = form_->Bounds();
  bounds.left = (screen_width_ - bounds.width) / 2;
  bounds.top = (screen_height_ - bounds.height) / 2;
  form_->Move(bounds);
}

void AboutBox::EtchedRule() {
  Canvas& canvas = form_->Background();
  canvas.SetScaleUnit(ScaleUnit::Twips);
  const double y = canvas.CurrentY;
  const double x1 = text_column_ * tppx_;
  const double x2 = form_->ScaleWidth() - 8 * tppx_;
  canvas.Line(x1, y + 15, x2, y + 15, kDarkGray);
  canvas.Line(x1, y + 20, x2, y + 20, kWhite);
  canvas.SetScaleUnit(ScaleUnit::Pixels);
}

void AboutBox::SunkenBevel(forms::Control& control, int w) {
  Canvas& canvas = form_->Background();
  const ScaleUnit saved_unit = canvas.GetScaleUnit();
  const int saved_width = canvas.DrawWidth();
  canvas.SetScaleUnit(ScaleUnit::Twips);
  canvas.SetDrawWidth(1);

  const Rect r = control.Bounds();
  const double x1 = r.left, y1 = r.top, x2 = r.left + r.width, y2 = r.top + r.height;
  // The fill wipes out any earlier bevel; the control stays above it.
  canvas.FillBox(x1 - w, y1 - w, x2 + w, y2 + w, kLightGray);
  canvas.Line(x1 - w, y1 - w, x2 + w, y1 - w, kDarkGray);  // top
  canvas.Line(x1 - w, y1 - w, x1 - w, y2 + w, kDarkGray);  // left
  canvas.Line(x2 + w, y1 - w, x2 + w, y2 + w, kWhite);     // right
  canvas.Line(x2 + w, y2 + w, x1 - w, y2 + w, kWhite);     // bottom

  canvas.SetDrawWidth(saved_width);
  canvas.SetScaleUnit(saved_unit);
}

void AboutBox::RaisedFrame() {
  Canvas& canvas = form_->Background();
  canvas.SetScaleUnit(ScaleUnit::Pixels);
  canvas.SetDrawWidth(2);
  const double w = ClientWidthPixels();
  const double h = ClientHeightPixels();
  canvas.Line(1, 1, w, 1, kWhite);
  canvas.Line(1, h - 1, w, h - 1, kDarkGray);
  canvas.Line(1, 1, 1, h, kWhite);
  canvas.Line(w - 1, 1, w - 1, h, kDarkGray);
}

void AboutBox::Command1_Click() { form_->Unload(); }

void AboutBox::Label1_MouseDown(int button, int shift, int x, int y) {
  if (button != static_cast<int>(forms::MouseButton::Left)) return;
  // The window system takes over as for a press on a real title bar and
  // moves the box until the button is released.
  win::ReleaseCapture();
  win::LRESULT ignored = win::SendMessage(form_->hWnd(), win::WM_NCLBUTTONDOWN, win::HTCAPTION, 0);
  (void)ignored;
}

void ShowAboutBox(const AboutInfo& info) {
  auto& box = Instance();
  box.reset();
  box = AboutBox::Load(forms::CurrentToolkit(), info);
  box->Show();
  if (!box->Loaded()) box.reset();
}

AboutBox* LoadedAboutBox() {
  auto& box = Instance();
  return box && box->Loaded() ? box.get() : nullptr;
}

void UnloadAboutBox() { Instance().reset(); }

}  // namespace about
