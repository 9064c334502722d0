// Draws the splash window's stored pictures and writes them with libjpeg.
// Run through assets/make-pictures. Everything is drawn from code: gradients,
// translucent shapes and text in DejaVu Sans; a fixed seed places the small
// shapes, so every run gives the same pictures.
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace {

const QColor kAccent(0, 155, 227);       // the splash window's accent blue
const QColor kGreen(112, 186, 58);       // second colour of the edition picture
const QColor kInk(38, 64, 92);           // dark blue-grey for fine lines
constexpr int kWide = 578, kHigh = 312;  // main and edition picture
// The splash window's labels lie over this band of the two large pictures
// (window 69..559 x 316..361, pictures placed at -2, 80); it stays nearly white.
constexpr int kLabelTop = 230;
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QColor Tint(const QColor& c, int alpha) {
  QColor t = c;
  t.setAlpha(alpha);
  return t;
}

// A small deterministic random source for the placement of small shapes.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / double(1u << 24);
  }
  double Range(double lo, double hi) { return lo + (hi - lo) * Next(); }

 private:
  uint32_t state_;
};

bool WriteJpeg(const QImage& picture, const std::string& path) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
  cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  cinfo.optimize_coding = TRUE;
  // Full colour resolution keeps the thin lines and letters crisp.
  cinfo.comp_info[0].h_samp_factor = 1;
  cinfo.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

QFont Font(const QString& family, int pixelSize, QFont::Weight weight) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The emblem: an open exercise book with a dot rising above it, white on a
// rounded accent square. Its outlines are shared by the logo, the PNG icons
// and the SVG icon, so that all of them show the same shape.
struct Emblem {
  QPainterPath square;  // filled with the accent colour
  QPainterPath book;    // both pages and the dot, filled white
};

Emblem EmblemIn(const QRectF& box) {
  Emblem emblem;
  emblem.square.addRoundedRect(box, box.width() * 0.22, box.width() * 0.22);
  const double x = box.left(), y = box.top(), s = box.width();
  QPainterPath left;
  left.moveTo(x + 0.48 * s, y + 0.44 * s);
  left.cubicTo(x + 0.38 * s, y + 0.37 * s, x + 0.26 * s, y + 0.36 * s, x + 0.16 * s, y + 0.40 * s);
  left.lineTo(x + 0.16 * s, y + 0.80 * s);
  left.cubicTo(x + 0.26 * s, y + 0.76 * s, x + 0.38 * s, y + 0.77 * s, x + 0.48 * s, y + 0.84 * s);
  left.closeSubpath();
  QTransform mirror;
  mirror.translate(2 * x + s, 0);
  mirror.scale(-1, 1);
  emblem.book.addPath(left);
  emblem.book.addPath(mirror.map(left));
  emblem.book.addEllipse(QPointF(x + 0.5 * s, y + 0.22 * s), 0.085 * s, 0.085 * s);
  return emblem;
}

void DrawEmblem(QPainter& p, const QRectF& box) {
  const Emblem emblem = EmblemIn(box);
  p.setPen(Qt::NoPen);
  p.fillPath(emblem.square, kAccent);
  p.fillPath(emblem.book, Qt::white);
}

// The emblem alone on a transparent ground, as the launcher's icon.
QImage DrawIcon(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  DrawEmblem(p, QRectF(0, 0, size, size));
  return img;
}

// A path as the text of an SVG path's "d" attribute.
std::string SvgPathData(const QPainterPath& path) {
  std::string data;
  char number[32];
  const auto point = [&](double x, double y) {
    std::snprintf(number, sizeof number, "%.2f %.2f ", x, y);
    data += number;
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.type == QPainterPath::MoveToElement) {
      data += "M";
      point(e.x, e.y);
    } else if (e.type == QPainterPath::LineToElement) {
      data += "L";
      point(e.x, e.y);
    } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
      const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
      data += "C";
      point(e.x, e.y);
      point(c2.x, c2.y);
      point(end.x, end.y);
      i += 2;
    }
  }
  if (!data.empty()) data.pop_back();
  return data;
}

// The icon as a scalable picture: the same outlines on a 256 x 256 canvas.
std::string IconSvg() {
  const Emblem emblem = EmblemIn(QRectF(0, 0, 256, 256));
  char accent[8];
  std::snprintf(accent, sizeof accent, "#%02x%02x%02x", kAccent.red(), kAccent.green(),
                kAccent.blue());
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
         "viewBox=\"0 0 256 256\">\n"
         "  <path fill=\"" + std::string(accent) + "\" d=\"" + SvgPathData(emblem.square) + "\"/>\n"
         "  <path fill=\"#ffffff\" d=\"" + SvgPathData(emblem.book) + "\"/>\n"
         "</svg>\n";
}

bool WriteText(const std::string& text, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

QImage DrawLogo(const QString& family) {
  QImage img(265, 50, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawEmblem(p, QRectF(4, 5, 40, 40));

  const QString first = QStringLiteral("Brisel");
  const QString second = QStringLiteral("Tavelin");
  const double left = 54, right = 261;
  int size = 30;
  QFont light, bold;
  for (;; --size) {
    light = Font(family, size, QFont::Normal);
    bold = Font(family, size, QFont::Bold);
    const double width = QFontMetricsF(light).horizontalAdvance(first + QLatin1Char(' ')) +
                         QFontMetricsF(bold).horizontalAdvance(second);
    if (left + width <= right) break;
  }
  const QFontMetricsF metrics(bold);
  const double baseline = 25 + (metrics.capHeight()) / 2;
  p.setPen(kAccent);
  p.setFont(light);
  p.drawText(QPointF(left, baseline), first + QLatin1Char(' '));
  p.setFont(bold);
  p.drawText(QPointF(left + QFontMetricsF(light).horizontalAdvance(first + QLatin1Char(' ')),
                     baseline),
             second);
  return img;
}

// Light sky-to-white ground with a faint squared-paper grid that fades out
// above the label band.
void DrawGround(QPainter& p, const QColor& tint) {
  QLinearGradient sky(0, 0, 0, kHigh);
  sky.setColorAt(0.0, QColor::fromRgbF(0.93, 0.97, 1.0).lighter(101));
  sky.setColorAt(0.55, Qt::white);
  sky.setColorAt(1.0, Qt::white);
  p.fillRect(0, 0, kWide, kHigh, sky);
  p.setPen(QPen(Tint(tint, 26), 1));
  for (int x = 8; x < kWide; x += 18) p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, kHigh));
  for (int y = 10; y < kHigh; y += 18) p.drawLine(QPointF(0, y + 0.5), QPointF(kWide, y + 0.5));
}

// Covers the label band and everything below it with nearly opaque white.
void LightenLabelBand(QPainter& p) {
  QLinearGradient fade(0, kLabelTop - 50, 0, kLabelTop);
  fade.setColorAt(0.0, QColor(255, 255, 255, 0));
  fade.setColorAt(1.0, QColor(255, 255, 255, 238));
  p.fillRect(0, kLabelTop - 50, kWide, 50, fade);
  p.fillRect(0, kLabelTop, kWide, kHigh - kLabelTop, QColor(255, 255, 255, 238));
}

void DrawBubble(QPainter& p, QPointF centre, double radius, const QColor& colour, int alpha) {
  QRadialGradient g(centre, radius, centre - QPointF(radius * 0.3, radius * 0.35));
  g.setColorAt(0.0, Tint(colour, alpha / 3));
  g.setColorAt(1.0, Tint(colour, alpha));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, radius, radius);
}

// A soft band that sweeps across the picture from left to right.
void DrawSweep(QPainter& p, double y0, double y1, double thickness, const QColor& c, int alpha) {
  QPainterPath path;
  path.moveTo(-10, y0);
  path.cubicTo(160, y0 - 70, 330, y1 + 60, kWide + 10, y1);
  path.lineTo(kWide + 10, y1 + thickness);
  path.cubicTo(330, y1 + 60 + thickness, 160, y0 - 70 + thickness * 0.4, -10, y0 + thickness * 0.4);
  path.closeSubpath();
  QLinearGradient g(0, 0, kWide, 0);
  g.setColorAt(0.0, Tint(c, alpha / 4));
  g.setColorAt(1.0, Tint(c, alpha));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawPath(path);
}

// Small outlined figures of a geometry lesson: triangles, circles, squares
// and plus signs, scattered over an area.
void DrawFigures(QPainter& p, Lcg& rnd, const QRectF& area, int count, const QColor& c) {
  for (int i = 0; i < count; ++i) {
    const QPointF at(rnd.Range(area.left(), area.right()), rnd.Range(area.top(), area.bottom()));
    const double s = rnd.Range(5, 11);
    p.setPen(QPen(Tint(c, int(rnd.Range(70, 130))), 1.6, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (i % 4) {
      case 0: {
        QPolygonF tri;
        tri << at + QPointF(0, -s) << at + QPointF(s * 0.9, s * 0.6) << at + QPointF(-s * 0.9, s * 0.6);
        p.drawPolygon(tri);
        break;
      }
      case 1:
        p.drawEllipse(at, s * 0.8, s * 0.8);
        break;
      case 2:
        p.save();
        p.translate(at);
        p.rotate(rnd.Range(0, 45));
        p.drawRect(QRectF(-s * 0.7, -s * 0.7, s * 1.4, s * 1.4));
        p.restore();
        break;
      default:
        p.drawLine(at - QPointF(s * 0.7, 0), at + QPointF(s * 0.7, 0));
        p.drawLine(at - QPointF(0, s * 0.7), at + QPointF(0, s * 0.7));
        break;
    }
  }
}

QImage DrawDesktop() {
  QImage img(kWide, kHigh, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  DrawGround(p, kAccent);
  DrawSweep(p, 150, 40, 46, kAccent, 70);
  DrawSweep(p, 185, 95, 22, QColor(0, 190, 200), 55);
  DrawBubble(p, QPointF(470, 70), 92, kAccent, 80);
  DrawBubble(p, QPointF(372, 150), 46, QColor(0, 190, 200), 70);
  DrawBubble(p, QPointF(548, 182), 38, kAccent, 60);
  DrawBubble(p, QPointF(318, 46), 24, QColor(255, 186, 60), 90);
  DrawBubble(p, QPointF(90, 56), 30, kAccent, 40);
  Lcg rnd(20261215);
  DrawFigures(p, rnd, QRectF(24, 18, 250, 150), 14, kInk);
  // A compass arc and its centre, drawn across the big bubble.
  p.setPen(QPen(Tint(kInk, 110), 1.4, Qt::DashLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(380, -40, 200, 200), 200 * 16, 110 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(Tint(kInk, 140));
  p.drawEllipse(QPointF(480, 60), 2.5, 2.5);
  LightenLabelBand(p);
  return img;
}

QImage DrawZelvat(const QString& family) {
  QImage img(kWide, kHigh, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawGround(p, kGreen);
  DrawSweep(p, 165, 60, 40, kGreen, 70);
  DrawSweep(p, 120, 130, 18, kAccent, 50);
  // Overlapping hexagons, like a honeycomb drawn in a maths exercise book.
  Lcg rnd(578312);
  for (int i = 0; i < 9; ++i) {
    const QPointF at(rnd.Range(40, 300), rnd.Range(20, 170));
    const double r = rnd.Range(14, 34);
    QPolygonF hex;
    for (int k = 0; k < 6; ++k) {
      const double a = (60.0 * k + 30.0) * M_PI / 180.0;
      hex << at + QPointF(r * std::cos(a), r * std::sin(a));
    }
    p.setPen(QPen(Tint(i % 2 ? kAccent : kGreen, 120), 1.5));
    p.setBrush(Tint(i % 2 ? kAccent : kGreen, int(rnd.Range(14, 40))));
    p.drawPolygon(hex);
  }
  DrawBubble(p, QPointF(505, 150), 70, kGreen, 70);
  DrawBubble(p, QPointF(330, 190), 30, kAccent, 55);
  DrawFigures(p, rnd, QRectF(330, 14, 230, 30), 6, kInk);

  // The edition's name, large, in the upper right.
  const QFont font = Font(family, 68, QFont::Bold);
  const QString name = QStringLiteral("Zelvat");
  const QFontMetricsF m(font);
  const QPointF at(kWide - 24 - m.horizontalAdvance(name), 58 + m.capHeight());
  QPainterPath text;
  text.addText(at, font, name);
  QLinearGradient fill(at.x(), 0, at.x() + m.horizontalAdvance(name), 0);
  fill.setColorAt(0.0, kAccent);
  fill.setColorAt(1.0, kGreen.darker(110));
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(text);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(text);
  LightenLabelBand(p);
  return img;
}

// The splash window as it looks with these pictures, for a check by eye:
// logo, main or edition picture and the two labels over the light band.
QImage DrawPreview(const QImage& logo, const QImage& picture, const QString& family) {
  QImage img(572, 378, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.drawImage(-2, 80, picture);
  p.drawImage(19, 14, logo);
  p.setPen(kAccent);
  p.setFont(Font(family, 16, QFont::Bold));
  p.drawText(QRectF(69, 316, 490, 19), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Bitte warten..."));
  p.setPen(Qt::black);
  p.setFont(Font(family, 12, QFont::Normal));
  p.drawText(QRectF(69, 342, 490, 19), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Brisel Tavelin Zelvat wird gestartet..."));
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make-pictures OUTPUT_FOLDER [PREVIEW_FOLDER]\n");
    return 2;
  }
  QString family;
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
    const int id = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file));
    if (id < 0) {
      std::fprintf(stderr, "make-pictures: %s missing (Debian package fonts-dejavu-core)\n", file);
      return 1;
    }
    family = QFontDatabase::applicationFontFamilies(id).value(0);
  }
  const std::string out = argv[1];
  QDir().mkpath(QString::fromStdString(out + "/icons"));
  const QImage logo = DrawLogo(family), desktop = DrawDesktop(), zelvat = DrawZelvat(family);
  bool ok = WriteJpeg(logo, out + "/logo.jpg") && WriteJpeg(desktop, out + "/desktop.jpg") &&
            WriteJpeg(zelvat, out + "/zelvat.jpg");
  // The launcher's icon for the desktops: PNG files in the sizes of the
  // icon theme's folders, and the SVG file.
  for (const int size : kIconSizes)
    ok = ok && DrawIcon(size).save(QString::fromStdString(
                   out + "/icons/tavelin-zelvat-" + std::to_string(size) + ".png"));
  ok = ok && WriteText(IconSvg(), out + "/icons/tavelin-zelvat.svg");
  if (ok && argc == 3) {
    const QString preview = QString::fromLocal8Bit(argv[2]);
    ok = DrawPreview(logo, desktop, family).save(preview + "/preview-desktop.png") &&
         DrawPreview(logo, zelvat, family).save(preview + "/preview-zelvat.png");
  }
  if (!ok) {
    std::fprintf(stderr, "make-pictures: cannot write into %s\n", out.c_str());
    return 1;
  }
  return 0;
}
