#include "qt_pictures.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <future>

#include "quillet_icon_svg.h"

namespace forms::qt {
namespace {

// Colours of the standard 16-colour palette.
const QColor kBlack(0, 0, 0);
const QColor kDarkBlue(0, 0, 128);
const QColor kDarkGray(128, 128, 128);
const QColor kLightGray(192, 192, 192);
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 0);
const QColor kDarkYellow(128, 128, 0);
const QColor kBlue(0, 0, 255);

QPixmap Speaker() {
  QPixmap pixmap(24, 22);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(kBlack);
  p.setBrush(kDarkGray);
  p.drawRect(2, 8, 4, 6);  // the magnet
  p.setBrush(kLightGray);
  p.drawPolygon(QPolygon({QPoint(6, 8), QPoint(12, 3), QPoint(12, 19), QPoint(6, 14)}));  // the cone
  p.setBrush(Qt::NoBrush);
  p.setPen(kDarkBlue);
  p.drawArc(10, 7, 6, 8, -60 * 16, 120 * 16);  // the sound waves
  p.drawArc(10, 4, 10, 14, -60 * 16, 120 * 16);
  p.drawArc(10, 1, 13, 20, -60 * 16, 120 * 16);
  return pixmap;
}

qreal ScreenRatio() { return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0; }

// The program's icon drawn from its SVG at device pixel ratio RATIO, so that
// it stays sharp at a scale factor of 2; null when Qt's SVG image plug-in is
// missing. A QImage, so that any thread may draw it.
QImage IconImage(qreal ratio) {
  QByteArray svg(kQuilletIconSvg);
  QBuffer buffer(&svg);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "svg");
  const int side = qRound(32 * ratio);
  reader.setScaledSize(QSize(side, side));
  return reader.read();
}

// The icon as drawn ahead by BeginDrawingIcon, for the ratio it was drawn at.
struct IconAhead {
  qreal ratio = 0;
  std::future<QImage> image;
};

IconAhead& Ahead() {
  static IconAhead ahead;
  return ahead;
}

// The icon, drawn once for the screen's ratio: it is asked for by every form
// and at every paint of the desktop icon. Only the main thread asks. The
// image is kept rather than the pixmap, which must not outlive the
// application.
QPixmap IconFromSvg() {
  static QImage drawn;
  static qreal drawn_ratio = 0;
  const qreal ratio = ScreenRatio();
  if (drawn.isNull() || drawn_ratio != ratio) {
    IconAhead& ahead = Ahead();
    QImage image = ahead.image.valid() ? ahead.image.get() : QImage();
    if (image.isNull() || ahead.ratio != ratio) image = IconImage(ratio);
    if (image.isNull()) return QPixmap();
    drawn = image;
    drawn_ratio = ratio;
  }
  QPixmap pixmap = QPixmap::fromImage(drawn);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QPixmap DrawnIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  // A note: two heads joined by a beam.
  p.setPen(kBlack);
  p.setBrush(kDarkBlue);
  p.drawEllipse(3, 22, 7, 5);
  p.drawEllipse(15, 19, 7, 5);
  p.fillRect(9, 8, 2, 17, kBlack);
  p.fillRect(21, 5, 2, 17, kBlack);
  p.drawPolygon(QPolygon({QPoint(9, 8), QPoint(22, 5), QPoint(22, 8), QPoint(9, 11)}));
  // A quill across it.
  p.setPen(kDarkYellow);
  p.setBrush(kYellow);
  p.drawPolygon(
      QPolygon({QPoint(30, 1), QPoint(24, 4), QPoint(17, 13), QPoint(14, 19), QPoint(20, 14), QPoint(27, 8)}));
  p.setPen(kBlack);
  p.drawLine(30, 1, 13, 21);
  return pixmap;
}

QPixmap Logo() {
  QPixmap pixmap(181, 50);
  pixmap.fill(kLightGray);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(kDarkGray);
  p.drawRect(0, 0, 180, 49);
  p.setPen(kWhite);
  p.drawLine(1, 1, 179, 1);
  p.drawLine(1, 1, 1, 48);
  // Three bars rising like a level meter, beside a wave.
  for (int i = 0; i < 3; ++i) p.fillRect(10 + i * 12, 36 - i * 10, 9, 8 + i * 10, i == 2 ? kBlue : kDarkBlue);
  p.setPen(QPen(kDarkBlue, 2));
  QPainterPath wave;
  wave.moveTo(52, 25);
  for (int x = 52; x <= 172; x += 12) wave.quadTo(x + 3, (x / 12) % 2 ? 8 : 42, x + 6, 25);
  p.drawPath(wave);
  return pixmap;
}

}  // namespace

void BeginDrawingIcon() {
  IconAhead& ahead = Ahead();
  if (ahead.image.valid()) return;
  ahead.ratio = ScreenRatio();
  ahead.image = std::async(std::launch::async, [ratio = ahead.ratio] { return IconImage(ratio); });
}

void EndDrawingIcon() {
  IconAhead& ahead = Ahead();
  if (ahead.image.valid()) ahead.image.wait();
}

QPixmap Picture(const std::string& name) {
  if (name == "speaker") return Speaker();
  if (name == "icon") {
    QPixmap icon = IconFromSvg();
    return icon.isNull() ? DrawnIcon() : icon;
  }
  if (name == "logo") return Logo();
  return QPixmap();
}

}  // namespace forms::qt
