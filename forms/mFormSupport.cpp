#include "forms/mFormSupport.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

#include "forms/AnchorLayout.h"
#include "support/uDialogs.h"

namespace {

constexpr double kDesignDpi = 96.0;
// The average letter width and the line height of the font the forms were
// laid out with, at kDesignDpi.
constexpr double kDesignCharWidth = 6.0;
constexpr double kDesignLineHeight = 13.0;

// The font with a family the system has, and with `scaled` false its point
// size turned into the pixel size it has at 96 pixels per inch. Returns
// whether anything changed.
bool MakeAvailable(QFont& font, bool scaled) {
  bool changed = false;
  if (!QFontDatabase::hasFamily(font.family())) {
    font.setFamilies({AvailableFontFamily(font.family())});
    changed = true;
  }
  if (!scaled && font.pointSizeF() > 0) {
    font.setPixelSize(static_cast<int>(std::lround(font.pointSizeF() * kDesignDpi / 72.0)));
    changed = true;
  }
  return changed;
}

/// Moves and sizes anchored controls of one parent when it is resized.
class AnchorKeeper : public QObject {
 public:
  explicit AnchorKeeper(QWidget* parent) : QObject(parent) { parent->installEventFilter(this); }

  void Add(QWidget* control, Qt::Edges edges) {
    unsigned anchors = 0;
    if (edges & Qt::LeftEdge) anchors |= kAnchorLeft;
    if (edges & Qt::TopEdge) anchors |= kAnchorTop;
    if (edges & Qt::RightEdge) anchors |= kAnchorRight;
    if (edges & Qt::BottomEdge) anchors |= kAnchorBottom;
    layout_.Add(control, anchors, static_cast<QWidget*>(parent())->size());
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == parent())
      layout_.Apply(static_cast<QWidget*>(parent())->size());
    return false;
  }

 private:
  AnchorLayout layout_;
};

}  // namespace

bool IsFixedWidth(const QFont& font) {
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W')) &&
         metrics.horizontalAdvance(QLatin1Char('.')) == metrics.horizontalAdvance(QLatin1Char('M'));
}

QString AvailableFontFamily(const QString& designFamily) {
  const bool fixed = designFamily.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0;
  if (!fixed) {
    if (QFontDatabase::hasFamily(designFamily)) return designFamily;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }
  // The font configuration may answer for the design family, or for the
  // system's fixed font, with a font whose letters differ in width; the
  // report's columns line up only in a font that really is fixed-width.
  const QStringList candidates = {designFamily,
                                  QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                                  QStringLiteral("DejaVu Sans Mono"),
                                  QStringLiteral("Liberation Mono")};
  for (const QString& family : candidates) {
    QFont font(family);
    font.setPixelSize(12);
    if (QFontDatabase::hasFamily(family) && IsFixedWidth(font)) return family;
  }
  return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

void UseDesignFonts(QWidget* form, bool scaled) {
  QFont formFont = form->font();
  if (MakeAvailable(formFont, scaled)) form->setFont(formFont);
  // Controls that only inherit the form's font follow it by themselves.
  for (QWidget* control : form->findChildren<QWidget*>()) {
    if (!control->testAttribute(Qt::WA_SetFont)) continue;
    QFont font = control->font();
    if (MakeAvailable(font, scaled)) control->setFont(font);
  }
}

double TextSizeFactor(const QWidget* widget) {
  const QScreen* screen = widget->screen();
  if (!screen || screen->logicalDotsPerInch() <= 0) return 1.0;
  return screen->logicalDotsPerInch() / kDesignDpi;
}

QSizeF DesignTextScale(const QWidget* form) {
  const double screen = TextSizeFactor(form);
  const QFontMetricsF metrics(form->font());
  const double width =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
      52.0;
  return {std::max(screen, width / kDesignCharWidth), std::max(screen, metrics.height() / kDesignLineHeight)};
}

void ScaleForm(QWidget* form, QSizeF factor) {
  if (factor == QSizeF(1.0, 1.0)) return;
  auto across = [&factor](int value) { return static_cast<int>(std::lround(value * factor.width())); };
  auto down = [&factor](int value) { return static_cast<int>(std::lround(value * factor.height())); };
  for (QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect r = control->geometry();
    control->setGeometry(across(r.x()), down(r.y()), across(r.width()), down(r.height()));
  }
  form->resize(across(form->width()), down(form->height()));
}

void CentreClientArea(QWidget* window, const QRect& area) {
  // The geometry of a window is its client area; setting it (unlike move,
  // which places the frame) puts the client area exactly there.
  window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(), area));
}

void AnchorControl(QWidget* control, Qt::Edges edges) {
  QWidget* parent = control->parentWidget();
  if (!parent) return;
  // The keeper has no meta-object of its own, so it is looked for by its
  // C++ type, not with qobject_cast.
  AnchorKeeper* keeper = nullptr;
  for (QObject* child : parent->children())
    if ((keeper = dynamic_cast<AnchorKeeper*>(child))) break;
  if (!keeper) keeper = new AnchorKeeper(parent);
  keeper->Add(control, edges);
}

void ShowUnhandledError(const std::string& message) {
  // An empty caption shows the application title.
  ShowMessageBox(message, kMbIconHand, "");
}
