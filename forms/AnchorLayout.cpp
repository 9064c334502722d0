#include "forms/AnchorLayout.h"

#include <QWidget>

#include <algorithm>

namespace {

/// One axis: the start and length of a control whose client length changes
/// by `delta`, anchored at the start, the end or both; a control never
/// shrinks below nothing.
std::pair<int, int> PlaceAxis(int start, int length, bool atStart, bool atEnd, int delta) {
  if (atStart && atEnd) return {start, std::max(0, length + delta)};
  if (atEnd) return {start + delta, length};
  return {start, length};
}

}  // namespace

QRect AnchorLayout::Place(const QRect& bounds, unsigned anchors, QSize from, QSize to) {
  const auto [x, width] = PlaceAxis(bounds.x(), bounds.width(), anchors & kAnchorLeft,
                                    anchors & kAnchorRight, to.width() - from.width());
  const auto [y, height] = PlaceAxis(bounds.y(), bounds.height(), anchors & kAnchorTop,
                                     anchors & kAnchorBottom, to.height() - from.height());
  return QRect(x, y, width, height);
}

void AnchorLayout::Add(QWidget* widget, unsigned anchors, QSize client) {
  items_.push_back({widget, anchors, widget->geometry(), client});
}

void AnchorLayout::SetBounds(QWidget* widget, const QRect& bounds, QSize client) {
  for (Item& item : items_) {
    if (item.widget != widget) continue;
    item.bounds = bounds;
    item.client = client;
    widget->setGeometry(bounds);
  }
}

void AnchorLayout::Apply(QSize client) {
  for (const Item& item : items_)
    item.widget->setGeometry(Place(item.bounds, item.anchors, item.client, client));
}
