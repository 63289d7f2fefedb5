// A canvas that records what is drawn instead of painting it. Every item is
// kept in pixels, whatever unit it was drawn in, with the colour, font size
// and pen width then in force, so tests can check a drawing exactly.
//
// Text is measured with a fixed metric so that layouts are the same on every
// machine: each character is 2/3 of the point size wide in pixels (half the
// size of an em at 96 dpi), and a line is 1.25 times the em, both rounded to
// whole pixels for the string as a whole.
#pragma once

#include <string>
#include <vector>

#include "forms/canvas.h"

namespace forms::sim {

struct DrawnItem {
  enum class Kind { Text, Line, Box };
  Kind kind = Kind::Text;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // pixels; text: top-left in x1, y1
  std::string text;
  win::COLORREF color = 0;
  double font_points = 0;
  int draw_width = 1;
};

class SimCanvas : public Canvas {
 public:
  explicit SimCanvas(double twips_per_pixel_x = 15, double twips_per_pixel_y = 15);

  void SetScaleUnit(ScaleUnit unit) override;
  ScaleUnit GetScaleUnit() const override { return unit_; }
  void SetForeColor(win::COLORREF color) override { fore_ = color; }
  void SetFontSize(double points) override { points_ = points; }
  void SetDrawWidth(int pixels) override { draw_width_ = pixels < 1 ? 1 : pixels; }
  int DrawWidth() const override { return draw_width_; }
  void Print(const std::string& text, LineEnd end) override;
  double TextWidth(const std::string& text) const override;
  double TextHeight(const std::string& text) const override;
  void Line(double x1, double y1, double x2, double y2, win::COLORREF color) override;
  void FillBox(double x1, double y1, double x2, double y2, win::COLORREF color) override;

  win::COLORREF ForeColor() const { return fore_; }
  double FontSize() const { return points_; }
  const std::vector<DrawnItem>& Items() const { return items_; }
  // The drawn texts, in order.
  std::vector<std::string> Texts() const;
  void Clear() { items_.clear(); }

  // The metric above, in pixels.
  static int TextWidthPixels(const std::string& text, double points);
  static int LineHeightPixels(double points);

 private:
  void Record(DrawnItem::Kind kind, double x1, double y1, double x2, double y2, win::COLORREF color);
  double ToPixelsX(double v) const { return unit_ == ScaleUnit::Twips ? v / tppx_ : v; }
  double ToPixelsY(double v) const { return unit_ == ScaleUnit::Twips ? v / tppy_ : v; }
  double FromPixelsX(double v) const { return unit_ == ScaleUnit::Twips ? v * tppx_ : v; }
  double FromPixelsY(double v) const { return unit_ == ScaleUnit::Twips ? v * tppy_ : v; }

  double tppx_, tppy_;
  ScaleUnit unit_ = ScaleUnit::Twips;
  win::COLORREF fore_ = 0;
  double points_ = 8.25;
  int draw_width_ = 1;
  std::vector<DrawnItem> items_;
};

}  // namespace forms::sim
