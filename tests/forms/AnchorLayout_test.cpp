/*
 * Checks where AnchorLayout::Place puts a control when its parent grows, with one table row for
 * each tested combination of anchored edges, run as a test of its own.
 */
#include "forms/AnchorLayout.h"

#include <gtest/gtest.h>

namespace {

struct PlaceCase {
  const char* name;
  unsigned anchors;
  QRect expected;  // for a 100 x 50 control at 10, 20 when 572 x 378 becomes 600 x 465
};

class AnchorPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(AnchorPlace, FollowsTheAnchoredEdges) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(AnchorLayout::Place(QRect(10, 20, 100, 50), c.anchors, QSize(572, 378),
                                QSize(600, 465)),
            c.expected);
}

// The parent grows by 28 in width and 87 in height. A right anchor without a left one moves the
// control (10 + 28 = 38), while both together stretch it (100 + 28 = 128). Bottom and top work the
// same way: 20 + 87 = 107, or 50 + 87 = 137. With no anchor the control stays put.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorPlace,
    testing::Values(PlaceCase{"LeftTop", kAnchorLeft | kAnchorTop, QRect(10, 20, 100, 50)},
                    PlaceCase{"None", 0, QRect(10, 20, 100, 50)},
                    PlaceCase{"TopRight", kAnchorTop | kAnchorRight, QRect(38, 20, 100, 50)},
                    PlaceCase{"LeftTopRight", kAnchorLeft | kAnchorTop | kAnchorRight,
                              QRect(10, 20, 128, 50)},
                    PlaceCase{"LeftRightBottom", kAnchorLeft | kAnchorRight | kAnchorBottom,
                              QRect(10, 107, 128, 50)},
                    PlaceCase{"RightBottom", kAnchorRight | kAnchorBottom, QRect(38, 107, 100, 50)},
                    PlaceCase{"AllFour", kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom,
                              QRect(10, 20, 128, 137)}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

}  // namespace
