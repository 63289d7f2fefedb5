/*
 * Draws text, lines and filled boxes into a kept image, turning logical coordinates into whole
 * pixels on the way. Each drawing call first lets Fit grow the image to the surface's size,
 * paints, asks the surface to repaint and then moves CurrentX and CurrentY. That point is held in
 * the current scale unit, and so are the text measures that Print adds to it.
 */
#include <QPainter>
#include <cmath>

#include "qt_canvas.h"

namespace forms::qt {

// A COLORREF keeps red in its lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue.
QColor ToQColor(win::COLORREF color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

int ToPx(int twips, double tpp) { return static_cast<int>(std::lround(twips / tpp)); }

// Width and height are rounded apart from the position, so controls of equal twips width are
// equally wide in pixels wherever they stand.
QRect ToPxRect(const Rect& r, double tppx, double tppy) {
  return QRect(ToPx(r.left, tppx), ToPx(r.top, tppy), ToPx(r.width, tppx), ToPx(r.height, tppy));
}

QtCanvas::QtCanvas(QWidget& surface, double tppx, double tppy, QColor back)
    : surface_(surface), tppx_(tppx), tppy_(tppy), back_(back) {}

void QtCanvas::Fit(QSize size) {
  if (!image_.isNull() && image_.width() >= size.width() && image_.height() >= size.height()) return;
  // Neither side ever shrinks: a 300x200 image asked to cover 200x400 becomes 300x400.
  QImage grown(std::max(size.width(), image_.width()), std::max(size.height(), image_.height()), QImage::Format_RGB32);
  grown.fill(back_);
  if (!image_.isNull()) {
    QPainter p(&grown);
    p.drawImage(0, 0, image_);
  }
  image_ = grown;
}

QFont QtCanvas::Font() const {
  QFont font(QStringLiteral("Sans Serif"));
  font.setPointSizeF(points_);
  return font;
}

void QtCanvas::SetScaleUnit(ScaleUnit unit) {
  if (unit == unit_) return;
  // Taken to pixels under the old unit before it changes, so the point stays put: at 15 twips per
  // pixel, 300 twips becomes 20 pixels.
  double x = PxX(CurrentX), y = PxY(CurrentY);
  unit_ = unit;
  CurrentX = FromPxX(x);
  CurrentY = FromPxY(y);
}

void QtCanvas::Print(const std::string& text, LineEnd end) {
  Fit(surface_.size());
  QString qtext = QString::fromStdString(text);
  {
    QPainter p(&image_);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(Font());
    p.setPen(ToQColor(fore_));
    QPoint at(static_cast<int>(std::lround(PxX(CurrentX))), static_cast<int>(std::lround(PxY(CurrentY))));
    p.drawText(QRect(at, QSize(10000, 10000)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, qtext);
  }
  surface_.update();
  if (end == LineEnd::EndLine) {
    CurrentX = 0;
    CurrentY += TextHeight(text);
  } else {
    CurrentX += TextWidth(text);
  }
}

double QtCanvas::TextWidth(const std::string& text) const {
  QFontMetrics metrics(Font(), &surface_);
  return FromPxX(metrics.horizontalAdvance(QString::fromStdString(text)));
}

double QtCanvas::TextHeight(const std::string& text) const {
  QFontMetrics metrics(Font(), &surface_);
  return FromPxY(metrics.height());
}

void QtCanvas::Line(double x1, double y1, double x2, double y2, win::COLORREF color) {
  Fit(surface_.size());
  {
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ToQColor(color));
    pen.setWidth(draw_width_);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    p.drawLine(QPoint(static_cast<int>(std::lround(PxX(x1))), static_cast<int>(std::lround(PxY(y1)))),
               QPoint(static_cast<int>(std::lround(PxX(x2))), static_cast<int>(std::lround(PxY(y2)))));
  }
  surface_.update();
  CurrentX = x2;
  CurrentY = y2;
}

void QtCanvas::FillBox(double x1, double y1, double x2, double y2, win::COLORREF color) {
  Fit(surface_.size());
  {
    QPainter p(&image_);
    QPoint a(static_cast<int>(std::lround(PxX(x1))), static_cast<int>(std::lround(PxY(y1))));
    QPoint b(static_cast<int>(std::lround(PxX(x2))), static_cast<int>(std::lround(PxY(y2))));
    // Both corner pixels belong to the box, so 10 to 19 fills ten pixels; normalized() allows the
    // corners in either order.
    p.fillRect(QRect(a, b).normalized(), ToQColor(color));
  }
  surface_.update();
  CurrentX = x2;
  CurrentY = y2;
}

}  // namespace forms::qt
