// The About box built with the in-memory toolkit on the simulated desktop:
// what it draws and where, the two figures and their formats, and what its
// controls do.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "about/about_box.h"
#include "forms/sim/sim_toolkit.h"
#include "sim/sim_desktop.h"
#include "temp_dir.h"

namespace {

using forms::sim::DrawnItem;
using forms::sim::SimButton;
using forms::sim::SimForm;
using forms::sim::SimImage;
using forms::sim::SimLabel;

constexpr win::COLORREF kBlack = win::RGB(0, 0, 0);
constexpr win::COLORREF kDarkBlue = win::RGB(0, 0, 128);
constexpr win::COLORREF kLightGray = win::RGB(192, 192, 192);
constexpr win::COLORREF kDarkGray = win::RGB(128, 128, 128);
constexpr win::COLORREF kWhite = win::RGB(255, 255, 255);

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<sim::SimDesktop>(sim::SimDesktop::Options{dir_.path()});
    installed_toolkit_ = forms::sim::SimToolkit::Install();
    toolkit_ = installed_toolkit_.get();
  }
  void TearDown() override {
    about::UnloadAboutBox();
    installed_toolkit_.Remove();
    desktop_.reset();
  }

  SimForm& Open() {
    about::ShowAboutBox(about::AboutInfo{});
    SimForm* form = toolkit_->FindForm("about3d");
    EXPECT_NE(form, nullptr);
    return *form;
  }

  // The drawn text items, in order.
  static std::vector<DrawnItem> TextItems(SimForm& box) {
    std::vector<DrawnItem> texts;
    for (const DrawnItem& item : box.Drawing().Items())
      if (item.kind == DrawnItem::Kind::Text) texts.push_back(item);
    return texts;
  }
  static std::string FigureLine(SimForm& box, const std::string& prefix) {
    for (const std::string& text : box.Drawing().Texts())
      if (text.rfind(prefix, 0) == 0) return text;
    return "(no line beginning " + prefix + ")";
  }

  testing_support::TempDir dir_;
  std::unique_ptr<sim::SimDesktop> desktop_;
  forms::sim::SimToolkitInstall installed_toolkit_;
  forms::sim::SimToolkit* toolkit_ = nullptr;
};

TEST_F(AboutBoxTest, ControlsSitWhereTheLayoutPutsThem) {
  SimForm& box = Open();
  struct Case {
    const char* name;
    double left, top, width, height;  // pixels
  } cases[] = {
      {"Label1", 4, 4, 366, 17},      // the strip: client width 374 less 8
      {"Image1", 11, 32, 32, 32},     // as far from the left as below the strip
      {"Command1", 306, 32, 57, 25},  // right edge 11 pixels from the client's
      {"Image2", 75, 1415.0 / 15, 181, 50},
  };
  for (const Case& c : cases) {
    forms::Control* control = box.Find<forms::Control>(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    const forms::Rect r = control->Bounds();
    EXPECT_NEAR(r.left / 15.0, c.left, 0.01) << c.name;
    EXPECT_NEAR(r.top / 15.0, c.top, 0.01) << c.name;
    EXPECT_NEAR(r.width / 15.0, c.width, 0.01) << c.name;
    EXPECT_NEAR(r.height / 15.0, c.height, 0.01) << c.name;
  }
  EXPECT_EQ(box.ScaleWidth() / 15 - (306 + 57), 11);

  // Width as designed, height from the content, centred on the screen.
  const forms::Rect bounds = box.Bounds();
  EXPECT_EQ(bounds.width, 5640);
  EXPECT_EQ(bounds.height, 3355);
  EXPECT_EQ(bounds.left, (1280 * 15 - 5640) / 2);
  EXPECT_EQ(bounds.top, (1024 * 15 - 3355) / 2);
}

TEST_F(AboutBoxTest, TitleStripAndButton) {
  desktop_->system().active_caption = win::RGB(10, 20, 30);
  desktop_->system().caption_text = win::RGB(250, 240, 230);
  SimForm& box = Open();
  auto* strip = box.Find<SimLabel>("Label1");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->Caption(), "About Quillet");
  EXPECT_EQ(box.Caption(), "") << "no caption: no title bar";
  EXPECT_EQ(box.Spec().window_title, "About Quillet");
  EXPECT_NE(box.ToolTip().find("Free Resources: the share of this program's open-file limit"), std::string::npos);
  EXPECT_NE(box.ToolTip().find("sound server"), std::string::npos);
  EXPECT_EQ(strip->BackColor(), win::RGB(10, 20, 30));
  EXPECT_EQ(strip->ForeColor(), win::RGB(250, 240, 230));
  EXPECT_EQ(strip->Alignment(), forms::TextAlign::Center);
  EXPECT_DOUBLE_EQ(strip->FontPoints(), 9.75);

  auto* ok = box.Find<SimButton>("Command1");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->Caption(), "OK");
  EXPECT_EQ(box.Find<SimImage>("Image1")->Picture(), "icon");
  EXPECT_EQ(box.Find<SimImage>("Image2")->Picture(), "logo");
  EXPECT_TRUE(box.ShownModal());
  EXPECT_EQ(box.Spec().caption, "");
  EXPECT_FALSE(box.Spec().control_box);
  EXPECT_EQ(box.Spec().border, forms::Border::FixedSingle);
}

TEST_F(AboutBoxTest, TextIsDrawnInTheTextColumn) {
  desktop_->system().free_memory_bytes = 1048576;
  desktop_->system().free_resources_percent = 45;
  SimForm& box = Open();
  struct Case {
    std::string text;
    double x, y, points;
    win::COLORREF color;
  };
  // Lines are 23 pixels at 14 points and 17 at 10 in the recording metric;
  // each letter of the brand word is 7 pixels wide and the gap between letters
  // is round((181 - 8 - 53) / 7) = 17.
  const double logo_top = 1415.0 / 15;
  const double figures_top = logo_top + 50 + 20 + 20.0 / 15 + 8;
  std::vector<Case> cases = {
      {"Quillet", 75, 28, 14, kDarkBlue},
      {"Version 5.0", 75, 51, 10, kBlack},
      {about::kCopyrightNotice, 75, 68, 10, kBlack},
  };
  const std::string brand = "VARNOLEX";
  for (std::size_t i = 0; i < brand.size(); ++i)
    cases.push_back({std::string(1, brand[i]), 75.0 + 24.0 * i, logo_top + 48, 10, kBlack});
  cases.push_back({"Free Memory: 1024 KB", 75, figures_top, 10, kBlack});
  cases.push_back({"Free Resources:  45%", 75, figures_top + 17, 10, kBlack});

  const std::vector<DrawnItem> texts = TextItems(box);
  ASSERT_EQ(texts.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(texts[i].text, cases[i].text);
    EXPECT_NEAR(texts[i].x1, cases[i].x, 0.01);
    EXPECT_NEAR(texts[i].y1, cases[i].y, 0.01);
    EXPECT_DOUBLE_EQ(texts[i].font_points, cases[i].points);
    EXPECT_EQ(texts[i].color, cases[i].color);
  }
}

TEST_F(AboutBoxTest, BevelsRulesAndFrame) {
  SimForm& box = Open();
  using K = DrawnItem::Kind;
  struct Case {
    K kind;
    double x1, y1, x2, y2;
    win::COLORREF color;
    int width;
  };
  const double rule1 = 85;  // below the notice
  const double rule2 = 1415.0 / 15 + 50 + 20;
  const double h = 3325.0 / 15;  // client height: the outer height less the border
  const Case cases[] = {
      // The strip sunk by 1 pixel: fill, then top, left, right, bottom.
      {K::Box, 3, 3, 371, 22, kLightGray, 1},
      {K::Line, 3, 3, 371, 3, kDarkGray, 1},
      {K::Line, 3, 3, 3, 22, kDarkGray, 1},
      {K::Line, 371, 3, 371, 22, kWhite, 1},
      {K::Line, 371, 22, 3, 22, kWhite, 1},
      // The icon sunk by 3 pixels.
      {K::Box, 8, 29, 46, 67, kLightGray, 1},
      {K::Line, 8, 29, 46, 29, kDarkGray, 1},
      {K::Line, 8, 29, 8, 67, kDarkGray, 1},
      {K::Line, 46, 29, 46, 67, kWhite, 1},
      {K::Line, 46, 67, 8, 67, kWhite, 1},
      // The two etched rules: 15 and 20 twips below the print position.
      {K::Line, 75, rule1 + 1, 366, rule1 + 1, kDarkGray, 1},
      {K::Line, 75, rule1 + 20.0 / 15, 366, rule1 + 20.0 / 15, kWhite, 1},
      {K::Line, 75, rule2 + 1, 366, rule2 + 1, kDarkGray, 1},
      {K::Line, 75, rule2 + 20.0 / 15, 366, rule2 + 20.0 / 15, kWhite, 1},
      // The raised frame with a 2-pixel pen, along the final client area.
      {K::Line, 1, 1, 374, 1, kWhite, 2},
      {K::Line, 1, h - 1, 374, h - 1, kDarkGray, 2},
      {K::Line, 1, 1, 1, h, kWhite, 2},
      {K::Line, 373, 1, 373, h, kDarkGray, 2},
  };
  std::vector<DrawnItem> shapes;
  for (const DrawnItem& item : box.Drawing().Items())
    if (item.kind != K::Text) shapes.push_back(item);
  ASSERT_EQ(shapes.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shapes[i].kind, cases[i].kind);
    EXPECT_NEAR(shapes[i].x1, cases[i].x1, 0.01);
    EXPECT_NEAR(shapes[i].y1, cases[i].y1, 0.01);
    EXPECT_NEAR(shapes[i].x2, cases[i].x2, 0.01);
    EXPECT_NEAR(shapes[i].y2, cases[i].y2, 0.01);
    EXPECT_EQ(shapes[i].color, cases[i].color);
    EXPECT_EQ(shapes[i].draw_width, cases[i].width);
  }
}

TEST(AboutFigures, MemoryText) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {1048576, "1024 KB"},  // no thousands separator
      {0, " KB"},            // rounds to zero: no digits at all
      {511, " KB"},
      {512, "1 KB"},  // half a kilobyte rounds up
      {1535, "1 KB"},
      {1536, "2 KB"},
      {1048576 + 511, "1024 KB"},
      {5ull << 30, "5242880 KB"},  // more than 32 bits of bytes
      {UINT64_MAX, "18014398509481984 KB"},
  };
  for (const Case& c : cases) EXPECT_EQ(about::MemoryText(c.bytes), c.text) << c.bytes;
}

TEST(AboutFigures, ResourcesText) {
  struct Case {
    unsigned percent;
    const char* text;
  } cases[] = {{45, " 45%"}, {0, " 0%"}, {100, " 100%"}, {7, " 7%"}};
  for (const Case& c : cases) EXPECT_EQ(about::ResourcesText(c.percent), c.text) << c.percent;
}

TEST_F(AboutBoxTest, FigureLinesInTheBox) {
  struct Case {
    std::uint64_t bytes;
    int percent;
    const char* memory;
    const char* resources;
  } cases[] = {
      {1048576, 45, "Free Memory: 1024 KB", "Free Resources:  45%"},
      {100, 0, "Free Memory:  KB", "Free Resources:  0%"},
      {1536, 100, "Free Memory: 2 KB", "Free Resources:  100%"},
      {6ull << 30, 250, "Free Memory: 6291456 KB", "Free Resources:  100%"},  // the back-end's figure is held to 100
  };
  for (const Case& c : cases) {
    desktop_->system().free_memory_bytes = c.bytes;
    desktop_->system().free_resources_percent = c.percent;
    SimForm& box = Open();
    EXPECT_EQ(FigureLine(box, "Free Memory:"), c.memory);
    EXPECT_EQ(FigureLine(box, "Free Resources:"), c.resources);
    ASSERT_TRUE(box.Find<SimButton>("Command1")->UserClick());
  }
}

TEST_F(AboutBoxTest, EachOpeningReadsTheFiguresAfresh) {
  desktop_->system().free_memory_bytes = 2048;
  desktop_->system().free_resources_percent = 60;
  SimForm& first = Open();
  EXPECT_EQ(FigureLine(first, "Free Memory:"), "Free Memory: 2 KB");
  desktop_->system().free_memory_bytes = 4096;
  desktop_->system().free_resources_percent = 30;
  // Not refreshed while it stays open.
  EXPECT_EQ(FigureLine(first, "Free Resources:"), "Free Resources:  60%");
  ASSERT_TRUE(first.Find<SimButton>("Command1")->UserClick());
  EXPECT_EQ(about::LoadedAboutBox(), nullptr);
  EXPECT_EQ(toolkit_->FindForm("about3d"), nullptr);

  SimForm& second = Open();
  EXPECT_EQ(FigureLine(second, "Free Memory:"), "Free Memory: 4 KB");
  EXPECT_EQ(FigureLine(second, "Free Resources:"), "Free Resources:  30%");
  // Drawn once per opening, not on top of an older drawing.
  EXPECT_EQ(second.Drawing().Texts().size(), 13u);
}

TEST_F(AboutBoxTest, OnlyTheLeftButtonOnTheStripMovesTheBox) {
  struct Case {
    forms::MouseButton button;
    int moves;
  } cases[] = {{forms::MouseButton::Right, 0}, {forms::MouseButton::Middle, 0}, {forms::MouseButton::Left, 1}};
  SimForm& box = Open();
  auto* strip = box.Find<SimLabel>("Label1");
  int expected_moves = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(strip->UserMouseDown(c.button));
    expected_moves += c.moves;
    EXPECT_EQ(box.SystemMoves(), expected_moves) << static_cast<int>(c.button);
    EXPECT_EQ(desktop_->released_captures().size(), static_cast<std::size_t>(expected_moves));
  }
  EXPECT_TRUE(box.Loaded());
}

TEST_F(AboutBoxTest, OkAndEscapeCloseTheBox) {
  SimForm& box = Open();
  EXPECT_FALSE(box.UserPressEnter()) << "OK carries the cancel role only";
  EXPECT_TRUE(box.Loaded());
  EXPECT_TRUE(box.UserPressEscape());
  EXPECT_FALSE(box.Loaded());

  SimForm& again = Open();
  EXPECT_FALSE(again.UserClose()) << "no control box: the window system cannot close it";
  ASSERT_TRUE(again.Find<SimButton>("Command1")->UserClick());
  EXPECT_FALSE(again.Loaded());
}

TEST_F(AboutBoxTest, ProgramValuesComeFromTheCaller) {
  about::ShowAboutBox(about::AboutInfo{"Other", "6.1", "bell"});
  SimForm* box = toolkit_->FindForm("about3d");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Find<SimLabel>("Label1")->Caption(), "About Other");
  EXPECT_EQ(box->Drawing().Texts()[0], "Other");
  EXPECT_EQ(box->Drawing().Texts()[1], "Version 6.1");
  EXPECT_EQ(box->Find<SimImage>("Image1")->Picture(), "bell");
}

}  // namespace
