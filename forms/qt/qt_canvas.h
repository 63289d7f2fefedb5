// The drawing on a Qt form's background, and the conversions between the
// logic's twips and colours and Qt's pixels and colours (not for the logic's
// use).
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <string>

#include "forms/canvas.h"
#include "forms/geometry.h"

namespace forms::qt {

// The drawing on a form's background: a persistent image the client area
// paints beneath its controls. Drawing is not antialiased, so lines land on
// exact pixels.
class QtCanvas : public Canvas {
 public:
  QtCanvas(QWidget& surface, double tppx, double tppy, QColor back);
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

  const QImage& Image() const { return image_; }
  void Fit(QSize size);  // grows the image to cover SIZE, keeping the drawing

 private:
  QFont Font() const;
  double PxX(double v) const { return unit_ == ScaleUnit::Twips ? v / tppx_ : v; }
  double PxY(double v) const { return unit_ == ScaleUnit::Twips ? v / tppy_ : v; }
  double FromPxX(double v) const { return unit_ == ScaleUnit::Twips ? v * tppx_ : v; }
  double FromPxY(double v) const { return unit_ == ScaleUnit::Twips ? v * tppy_ : v; }

  QWidget& surface_;
  double tppx_, tppy_;
  QColor back_;
  QImage image_;
  ScaleUnit unit_ = ScaleUnit::Twips;
  win::COLORREF fore_ = 0;
  double points_ = 8.25;
  int draw_width_ = 1;
};

QColor ToQColor(win::COLORREF color);
// Twips to device-independent pixels, rounded.
int ToPx(int twips, double tpp);
QRect ToPxRect(const Rect& twips, double tppx, double tppy);

}  // namespace forms::qt
