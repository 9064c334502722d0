// Controls at fixed pixel places that keep their distance to the client
// edges they are anchored to when the client area changes size.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

enum Anchor : unsigned {
  kAnchorLeft = 1,
  kAnchorTop = 2,
  kAnchorRight = 4,
  kAnchorBottom = 8,
};

/// Places child widgets by anchors. A control anchored to both opposite
/// edges stretches with the client area; anchored to one edge it keeps its
/// distance to that edge (left or top when neither is named).
class AnchorLayout {
 public:
  /// Takes `widget` with its current geometry, measured against the client
  /// size `client`.
  void Add(QWidget* widget, unsigned anchors, QSize client);

  /// Sets the geometry of a control added before and measures its anchors
  /// anew against `client`, as a program that moves a control does. Does
  /// nothing for a control that was not added.
  void SetBounds(QWidget* widget, const QRect& bounds, QSize client);

  /// Moves and sizes every control for the client size `client`.
  void Apply(QSize client);

  /// The geometry `anchors` give a control measured as `bounds` in a client
  /// area of `from` when the client area becomes `to`.
  static QRect Place(const QRect& bounds, unsigned anchors, QSize from, QSize to);

 private:
  struct Item {
    QWidget* widget;
    unsigned anchors;
    QRect bounds;  // the geometry at client size `client`
    QSize client;
  };
  std::vector<Item> items_;
};
