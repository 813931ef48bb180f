/*
 * Checks the scrolling view's offset limits, drags and flings, animated and programmatic
 * scrolling, zooming and the scroll-to-top tap, all through what a recording delegate hears.
 * ScrollLog turns each callback into a short string, so each test compares the exact order of
 * events. makePage builds a 320 by 400 view over 2000 points of content with a 44-point top inset.
 * Animated steps finish only when the test's loop is advanced by the view's animation duration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTest.h"
#include "kit/ui/ScrollView.h"

using kit::Point;
using kit::Ref;
using kit::ScrollView;

namespace {

class ScrollViewTest : public uitest::UiTest {};

// Records each callback as text, with the vertical offset truncated to an int, so expected
// sequences read like "scroll -100". The fields steer its answers: zoomView for the zooming
// question, allowTop for the scroll-to-top veto, and redirect to override where a drag lands.
struct ScrollLog : kit::ScrollViewDelegate {
  std::vector<std::string> calls;
  kit::View* zoomView = nullptr;
  bool allowTop = true;
  Point redirect{-1, -1};
  void scrollViewDidScroll(ScrollView& sv) override {
    calls.push_back("scroll " + std::to_string(int(sv.contentOffset().y)));
  }
  void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("beginDrag"); }
  // Logs the proposed landing y before changing anything, then replaces the whole target only when
  // redirect.y is zero or more; the -1 default leaves it alone.
  void scrollViewWillEndDragging(ScrollView&, Point, Point* target) override {
    calls.push_back("willEndDrag " + std::to_string(int(target->y)));
    if (redirect.y >= 0) *target = redirect;
  }
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    calls.push_back(std::string("endDrag ") + (decelerate ? "1" : "0"));
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("beginDecel"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("endDecel"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("endAnimation"); }
  kit::View* viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
  void scrollViewWillBeginZooming(ScrollView&, kit::View*) override { calls.push_back("beginZoom"); }
  void scrollViewDidZoom(ScrollView& sv) override { calls.push_back("zoom " + std::to_string(sv.zoomScale())); }
  void scrollViewDidEndZooming(ScrollView&, kit::View*, double s) override {
    calls.push_back("endZoom " + std::to_string(s));
  }
  bool scrollViewShouldScrollToTop(ScrollView&) override { return allowTop; }
  void scrollViewDidScrollToTop(ScrollView&) override { calls.push_back("top"); }
};

// The delegate is held as a raw pointer, so the ScrollLog must stay alive while the view is used;
// each test keeps both on its stack.
Ref<ScrollView> makePage(ScrollLog* log) {
  Ref<ScrollView> sv(new ScrollView(kit::Rect{0, 0, 320, 400}));
  sv->setContentSize({320, 2000});
  sv->setContentInset({44, 0, 0, 0});
  sv->setDelegate(log);
  return sv;
}

TEST_F(ScrollViewTest, DraggingPastTheTopSpringsBack) {
  ScrollLog log;
  auto sv = makePage(&log);
  // The minimum is minus the top inset, 0 - 44. The maximum is content height minus view height,
  // 2000 - 400 = 1600.
  EXPECT_EQ(sv->minimumContentOffset(), Point(0, -44));
  EXPECT_EQ(sv->maximumContentOffset(), Point(0, 1600));
  // From offset 0, moving the finger 100 points down takes the offset to -100, past the -44
  // minimum. The landing target is clamped to -44, there is no fling, and the view springs back
  // with one more scroll.
  EXPECT_TRUE(sv->drag({0, 100}));  // finger down: the content follows
  EXPECT_EQ(sv->contentOffset(), Point(0, -44));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"beginDrag", "scroll -100", "willEndDrag -44", "endDrag 0",
                                                 "scroll -44"}));
  // Without bouncing the offset cannot pass the minimum, and it already sits at -44, so no scroll
  // event is heard.
  sv->setBounces(false);
  log.calls.clear();
  sv->drag({0, 100});
  EXPECT_EQ(log.calls, (std::vector<std::string>{"beginDrag", "willEndDrag -44", "endDrag 0"}));
  sv->setScrollEnabled(false);
  EXPECT_FALSE(sv->drag({0, -10}));

  // The same drag in steps, as a touchpad reports it: heard at its start, each move and its end.
  sv->setScrollEnabled(true);
  sv->setBounces(true);
  log.calls.clear();
  // This drag starts from -44: two 30-point moves give -74 and -104, and ending it springs back to
  // -44 as before.
  ASSERT_TRUE(sv->beginDragging());
  EXPECT_FALSE(sv->beginDragging()) << "a drag already under way";
  sv->dragBy({0, 30});
  sv->dragBy({0, 30});
  EXPECT_TRUE(sv->isDragging());
  sv->endDragging();
  EXPECT_FALSE(sv->isDragging());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"beginDrag", "scroll -74", "scroll -104", "willEndDrag -44",
                                                 "endDrag 0", "scroll -44"}));
  sv->setScrollEnabled(false);
  EXPECT_FALSE(sv->beginDragging());
}

TEST_F(ScrollViewTest, AFlingDeceleratesToTheTargetTheDelegateLeaves) {
  ScrollLog log;
  auto sv = makePage(&log);
  log.redirect = {0, 700};
  // Dragging 200 points up gives offset 200, and the view proposes 200 as the landing point. The
  // delegate's redirect moves the landing to 700, and deceleration runs to 700 and ends within
  // this call.
  sv->drag({0, -200}, true, {0, 3});
  EXPECT_EQ(sv->contentOffset(), Point(0, 700));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"beginDrag", "scroll 200", "willEndDrag 200", "endDrag 1",
                                                 "beginDecel", "scroll 700", "endDecel"}));
  EXPECT_FALSE(sv->isDragging());
  EXPECT_FALSE(sv->isDecelerating());
}

TEST_F(ScrollViewTest, AnimatedScrollingEndsOnTheClock) {
  ScrollLog log;
  auto sv = makePage(&log);
  // The offset changes and is reported at once; only the end-of-animation callback waits for the
  // clock.
  sv->setContentOffset({0, 300}, true);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"scroll 300"}));
  loop().advance(ScrollView::kAnimationDuration);
  EXPECT_EQ(log.calls.back(), "endAnimation");
  // The bottom row visible: just enough scrolling.
  sv->scrollRectToVisible({0, 1999, 1, 1}, false);
  // The rect's bottom is at 2000, so the least scrolling that shows it puts the 400-point viewport
  // at 2000 - 400 = 1600, which is also the maximum.
  EXPECT_EQ(sv->contentOffset(), Point(0, 1600));
  // A NaN offset is ignored and the previous offset stays.
  sv->setContentOffset({0, NAN});
  EXPECT_EQ(sv->contentOffset(), Point(0, 1600));
}

TEST_F(ScrollViewTest, ZoomingAndTheStatusBarTap) {
  ScrollLog log;
  auto sv = makePage(&log);
  // Without a view from viewForZoomingInScrollView there is nothing to scale, so the pinch is
  // refused.
  EXPECT_FALSE(sv->pinchZoom(2));  // nothing to zoom
  Ref<kit::View> content = kit::View::view({0, 0, 320, 2000});
  log.zoomView = content.get();
  sv->setMaximumZoomScale(3);
  // A pinch to 5 is clamped to the maximum scale of 3, and the begin, zoom and end callbacks all
  // report 3.
  EXPECT_TRUE(sv->pinchZoom(5));
  EXPECT_EQ(sv->zoomScale(), 3);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"beginZoom", "zoom 3.000000", "endZoom 3.000000"}));

  log.calls.clear();
  sv->setContentOffset({0, 500});
  // The delegate's veto makes the tap fail without moving the view.
  log.allowTop = false;
  EXPECT_FALSE(sv->tapStatusBar());
  log.allowTop = true;
  // An allowed tap sets the offset to the -44 minimum at once; the "top" callback comes only after
  // the animation duration.
  EXPECT_TRUE(sv->tapStatusBar());
  EXPECT_EQ(sv->contentOffset(), Point(0, -44));
  loop().advance(ScrollView::kAnimationDuration);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"scroll 500", "scroll -44", "top"}));
  sv->setScrollsToTop(false);
  EXPECT_FALSE(sv->tapStatusBar());
}

}  // namespace
