// What the launcher's forms share beyond Qt: design fonts with fallbacks,
// scaling with the screen's text size, controls that keep their distance to
// the form's edges, and the display of an error that reached an event
// handler.
#pragma once

#include <QFont>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <exception>
#include <string>

class QFont;
class QWidget;

/// Whether every letter of `font` has the same advance (checked on a few
/// letters of different width).
bool IsFixedWidth(const QFont& font);

/// The family that stands in for a design font family: the family itself
/// where the system has it (for "Courier New" only when it is fixed-width);
/// else for "Courier New" the first fixed-width family of the system's fixed
/// font, DejaVu Sans Mono and Liberation Mono, for any other family the
/// system's general font.
QString AvailableFontFamily(const QString& designFamily);

/// Gives the form and each of its controls with a font of its own a family
/// the system has (AvailableFontFamily). With `scaled` false, point sizes
/// become pixel sizes at 96 pixels per inch (8 points: 11 pixels), so that
/// the texts keep the size the fixed layout was made for; with `scaled`
/// true they stay point sizes and grow with the screen's text size.
void UseDesignFonts(QWidget* form, bool scaled);

/// The screen's text size relative to the 96 pixels per inch the forms were
/// laid out at (1.0 at 96, 1.25 at 120); 1.0 when the widget has no screen.
double TextSizeFactor(const QWidget* widget);

/// How much larger the form's font is on this screen than the font the
/// forms were laid out with (8-point "MS Sans Serif" at 96 pixels per inch:
/// letters 6 pixels wide on average, lines 13 pixels high), across and down;
/// never less than TextSizeFactor. A wider stand-in font thus widens the
/// form instead of clipping its texts.
QSizeF DesignTextScale(const QWidget* form);

/// Multiplies the form's client size and the position and size of each of
/// its direct controls by the factors across and down; nothing happens for
/// 1.0 and 1.0.
void ScaleForm(QWidget* form, QSizeF factor);

/// Moves the window so that its client area is centred in `area` (screen
/// coordinates), keeping its size. The client area, not the frame: a window
/// manager adds its frame only once the window is shown, and windows with
/// the same decoration line up either way.
void CentreClientArea(QWidget* window, const QRect& area);

/// Keeps the control's distance to the given edges of its parent as the
/// parent is resized: anchored left and right it grows with the width,
/// anchored right only it moves along; the same for top and bottom. The
/// control's current geometry and its parent's current size are the design.
void AnchorControl(QWidget* control, Qt::Edges edges);

/// Shows an error that reached an event handler the way the launcher shows
/// every error it does not handle itself: a box with the error icon, the
/// application title as caption and the error's message.
void ShowUnhandledError(const std::string& message);

/// Runs an event handler; an error that escapes it is shown with
/// ShowUnhandledError, and the window stays as it is.
template <typename Handler>
void Guarded(Handler handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowUnhandledError(error.what());
  }
}
