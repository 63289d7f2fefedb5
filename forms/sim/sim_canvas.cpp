/*
 * Records drawing instead of painting it: Print, Line and FillBox each append a DrawnItem in
 * pixels, and Texts reads the printed strings back in drawing order. Callers give positions in the
 * current scale unit, and the pen (CurrentX, CurrentY) is kept in that unit too, so every call
 * converts on its way into the list.
 */
#include "forms/sim/sim_canvas.h"

#include <cmath>

namespace forms::sim {

SimCanvas::SimCanvas(double twips_per_pixel_x, double twips_per_pixel_y)
    : tppx_(twips_per_pixel_x), tppy_(twips_per_pixel_y) {}

// Every byte counts as equally wide, whatever the letter: 5 bytes at 9 points give 5 * 9 * 2 / 3 =
// 30 pixels.
int SimCanvas::TextWidthPixels(const std::string& text, double points) {
  return static_cast<int>(std::lround(static_cast<double>(text.size()) * points * 2.0 / 3.0));
}

int SimCanvas::LineHeightPixels(double points) { return static_cast<int>(std::lround(points * 5.0 / 3.0)); }

void SimCanvas::SetScaleUnit(ScaleUnit unit) {
  if (unit == unit_) return;
  // Both positions are taken in pixels before the unit changes, so the pen stays at the same spot
  // on the canvas.
  double x = ToPixelsX(CurrentX);
  double y = ToPixelsY(CurrentY);
  unit_ = unit;
  CurrentX = FromPixelsX(x);
  CurrentY = FromPixelsY(y);
}

void SimCanvas::Print(const std::string& text, LineEnd end) {
  DrawnItem item;
  item.kind = DrawnItem::Kind::Text;
  item.x1 = ToPixelsX(CurrentX);
  item.y1 = ToPixelsY(CurrentY);
  item.x2 = item.x1 + TextWidthPixels(text, points_);
  item.y2 = item.y1 + LineHeightPixels(points_);
  item.text = text;
  item.color = fore_;
  item.font_points = points_;
  item.draw_width = draw_width_;
  items_.push_back(item);
  if (end == LineEnd::EndLine) {
    CurrentX = 0;
    CurrentY += TextHeight(text);
  } else {
    CurrentX += TextWidth(text);
  }
}

double SimCanvas::TextWidth(const std::string& text) const { return FromPixelsX(TextWidthPixels(text, points_)); }

// The height is that of one line, even for text with line breaks in it.
double SimCanvas::TextHeight(const std::string& text) const { return FromPixelsY(LineHeightPixels(points_)); }

void SimCanvas::Line(double x1, double y1, double x2, double y2, win::COLORREF color) {
  Record(DrawnItem::Kind::Line, x1, y1, x2, y2, color);
}

void SimCanvas::FillBox(double x1, double y1, double x2, double y2, win::COLORREF color) {
  Record(DrawnItem::Kind::Box, x1, y1, x2, y2, color);
}

// A line and a box are kept alike, and both leave the pen at their far corner.
void SimCanvas::Record(DrawnItem::Kind kind, double x1, double y1, double x2, double y2, win::COLORREF color) {
  items_.push_back(
      DrawnItem{kind, ToPixelsX(x1), ToPixelsY(y1), ToPixelsX(x2), ToPixelsY(y2), {}, color, points_, draw_width_});
  CurrentX = x2;
  CurrentY = y2;
}

std::vector<std::string> SimCanvas::Texts() const {
  std::vector<std::string> texts;
  for (const DrawnItem& item : items_) {
    if (item.kind == DrawnItem::Kind::Text) texts.push_back(item.text);
  }
  return texts;
}

}  // namespace forms::sim
