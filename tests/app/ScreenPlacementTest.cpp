/*
 * Runs PlaceOnScreen over a table that pairs a wanted frame position and an available area with
 * the position expected back. A frame that fits stays put, and one that overhangs moves by the
 * least amount. If it is larger than the area, the left and top edges win.
 */
#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>

#include "app/ScreenPlacement.h"

namespace {

// The window (573 x 490) in a frame 2 pixels wide.
constexpr QSize kFrame(577, 494);
const QPoint kDesigned(825, 255);

TEST(PlaceOnScreen, KeepsAFittingFrameAndOtherwiseMovesItJustInside) {
    const struct {
        const char* what;
        QPoint frameAt;
        QRect available;
        // The furthest position that fits is the area's far edge less the frame's size: 1280 - 577
        // = 703 across and 720 - 494 = 226 down. An area of height 690 gives 690 - 494 = 196.
        QPoint placed;
    } cases[] = {
        {"full HD: as designed", kDesigned, {0, 0, 1920, 1080}, kDesigned},
        {"exactly up to the right and bottom edges", {703, 530}, {0, 0, 1280, 1024}, {703, 530}},
        {"1280 wide: one pixel too far right", {704, 255}, {0, 0, 1280, 1024}, {703, 255}},
        {"1280 wide: as designed", kDesigned, {0, 0, 1280, 1024}, {703, 255}},
        {"2560 x 1440 at scale 2: right and down", kDesigned, {0, 0, 1280, 720}, {703, 226}},
        {"panels on the left and at the bottom", kDesigned, {64, 0, 1216, 690}, {703, 196}},
        {"a panel at the top, window above it", {100, 10}, {0, 32, 1280, 992}, {100, 32}},
        {"left of and above the area", {-300, -40}, {0, 0, 1280, 1024}, {0, 0}},
        {"a second monitor to the right", kDesigned, {1920, 0, 1280, 1024}, {1920, 255}},
        {"a monitor left of the main one", {-100, 255}, {-1280, 0, 1280, 1024}, {-577, 255}},
        // Never resized: a frame larger than the area keeps its title bar and left edge on it.
        {"taller than the area", kDesigned, {0, 0, 1280, 400}, {703, 0}},
        {"wider than the area", kDesigned, {10, 0, 500, 1024}, {10, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceOnScreen(QRect(c.frameAt, kFrame), c.available), c.placed);
    }
}

}  // namespace
