// The desktop's keys for what the main screen and the page on show already
// do: the shortcuts every browser takes, even from a page's text field.
// Escape is taken only while there is a load to stop or a full screen to
// leave; otherwise it stays the page's. And a page's own full screen, which
// nothing of the browser's covers.

#include <functional>
#include <string>
#include <vector>

#include "common/LocalizedText.h"
#include "kit/ui/KeyCommand.h"
#include "shell/VeskInfoBoxView.h"
#include "shell/VeskWebView.h"
#include "shell/VeskWebViewController.h"

namespace tolva {

std::vector<kit::Ref<kit::View>> hideAllBut(kit::View& parent, kit::View& kept) {
  std::vector<kit::Ref<kit::View>> hidden;
  for (const auto& sub : parent.subviews()) {
    if (sub->isHidden() || sub.get() == &kept || kept.isDescendantOfView(sub.get())) continue;
    sub->setHidden(true);
    hidden.push_back(sub);
  }
  return hidden;
}

void VeskWebViewController::pageFullScreenChanged(bool on) {
  if (on == pageFullScreen_ || !contentsHolder_) return;
  pageFullScreen_ = on;
  if (on) {
    hiddenForPage_ = hideAllBut(*view(), *contentsHolder_);
    contentsHolder_->setFrame(view()->bounds());
  } else {
    for (auto& v : hiddenForPage_) v->setHidden(false);
    hiddenForPage_.clear();
    // Where the content area rests now: the window may have changed size meanwhile.
    contentsHolder_->setFrame(estateFrame(fullEstate_));
  }
}

void VeskWebViewController::leaveFullScreen(VeskWebView& page) {
  if (page.pageIsFullScreen()) {
    page.existingWebView()->exitFullScreen();
  } else if (page.fullScreenMode() != 0 && multiTab_) {
    multiTab_->showInfoBox(LocalizedText::localized("Full screen Off"), VeskInfoBoxView::sharedFullscreenIcon());
    multiTab_->makeAllTabsFullscreen(0);
  }
}

void VeskWebViewController::toggleFullScreen(VeskWebView& page) {
  if (page.pageIsFullScreen() || page.fullScreenMode() != 0)
    leaveFullScreen(page);
  else
    page.onFullScreen();
}

std::vector<kit::KeyCommand> VeskWebViewController::keyCommands() {
  using Key = kit::KeyCommand;
  constexpr unsigned ctrl = Key::kControl;
  kit::Ref<VeskWebViewController> self(this);
  auto shown = [self]() -> VeskWebView* { return self->multiTab_ ? self->multiTab_->curView() : nullptr; };
  // A command on the page on show (none: the key does nothing).
  auto onPage = [shown](std::function<void(VeskWebView&)> act) {
    return [shown, act] {
      if (VeskWebView* page = shown()) {
        kit::KeepAlive keep(page);
        act(*page);
      }
    };
  };
  auto onStrip = [self](int delta) {
    return [self, delta] {
      if (self->multiTab_) self->multiTab_->moveTab(delta);
    };
  };
  const auto reload = onPage([](VeskWebView& p) { p.reload(); });
  const auto back = onPage([](VeskWebView& p) { p.onPrev(); });
  const auto forward = onPage([](VeskWebView& p) { p.onNext(); });
  const auto address = onPage([](VeskWebView& p) { p.handleAction(12); });
  const auto bigger = onPage([](VeskWebView& p) { p.onFontIncrease(); });

  auto loading = [](VeskWebView& p) { return p.btnStopRefresh() && p.btnStopRefresh()->isSelected(); };
  auto escapable = [shown, loading] {
    VeskWebView* p = shown();
    return p && (p->pageIsFullScreen() || loading(*p) || p->fullScreenMode() != 0);
  };
  // Out of a page's full screen first, then a load stopped, then out of the browser's full screen.
  auto escape = onPage([self, loading](VeskWebView& p) {
    if (p.pageIsFullScreen() || !loading(p))
      self->leaveFullScreen(p);
    else
      p.onStopReload();
  });

  return {
      {"F5", 0, reload},
      {"r", ctrl, reload},
      {Key::kEscape, 0, escape, escapable},
      {Key::kLeft, Key::kAlt, back},
      {Key::kBack, 0, back},
      {Key::kRight, Key::kAlt, forward},
      {Key::kForward, 0, forward},
      {"l", ctrl, address},
      {"F6", 0, address},
      // What is typed next is the new tab's address.
      {"t", ctrl, [self, address] {
         self->onNewPage(nullptr);
         address();
       }},
      {"w", ctrl, [self] { self->onClosePage(); }},
      {Key::kTab, ctrl, onStrip(1)},
      {Key::kPageDown, ctrl, onStrip(1)},
      {Key::kTab, ctrl | Key::kShift, onStrip(-1)},
      {Key::kPageUp, ctrl, onStrip(-1)},
      {"f", ctrl, onPage([](VeskWebView& p) { p.handleAction(13); })},
      {"+", ctrl, bigger},
      {"=", ctrl, bigger},
      {"-", ctrl, onPage([](VeskWebView& p) { p.onFontDerease(); })},
      {"0", ctrl, onPage([](VeskWebView& p) { p.onFontReset(); })},
      {"F11", 0, onPage([self](VeskWebView& p) { self->toggleFullScreen(p); })},
  };
}

}  // namespace tolva
