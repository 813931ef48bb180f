/*
 * Keeps one process-wide record of the blocked URL patterns, a count of list changes and the two
 * callbacks, all guarded by one mutex. Each method locks only to read or change that record and
 * copies out the callback it needs. It then calls that callback after unlocking, so a callback may
 * call back into these methods without deadlocking.
 */
#include "kit/ui/WebContentFilter.h"

#include <memory>
#include <mutex>

namespace kit {
namespace {

struct State {
  std::mutex mutex;
  std::vector<std::string> patterns;
  uint64_t generation = 0;
  // Both callbacks are held through shared_ptr, so a setter replacing one cannot destroy a
  // function that another thread copied out and is still running.
  std::shared_ptr<const WebContentFilter::Observer> observer;
  std::shared_ptr<const WebContentFilter::BlockedHandler> handler;
};

State& state() {
  // Never deleted, so calls made while other statics are being destroyed still find a live State.
  static State* s = new State();
  return *s;
}

}  // namespace

void WebContentFilter::setBlockedURLPatterns(std::vector<std::string> patterns) {
  State& s = state();
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> g(s.mutex);
    // Setting the same list again changes nothing: generation stays put and the observer is not
    // called.
    if (patterns == s.patterns) return;
    s.patterns = patterns;
    ++s.generation;
    observer = s.observer;
  }
  if (observer && *observer) (*observer)(patterns);
}

std::vector<std::string> WebContentFilter::blockedURLPatterns() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mutex);
  return s.patterns;
}

uint64_t WebContentFilter::generation() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mutex);
  return s.generation;
}

void WebContentFilter::setObserver(Observer observer) {
  State& s = state();
  std::vector<std::string> now;
  {
    std::lock_guard<std::mutex> g(s.mutex);
    s.observer = observer ? std::make_shared<const Observer>(observer) : nullptr;
    now = s.patterns;
  }
  // The new observer hears the current list at once, outside the lock, from the copy taken with
  // it.
  if (observer) observer(now);
}

void WebContentFilter::setBlockedHandler(BlockedHandler handler) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mutex);
  s.handler = handler ? std::make_shared<const BlockedHandler>(std::move(handler)) : nullptr;
}

void WebContentFilter::reportBlocked(const std::string& url, const std::string& pattern) {
  State& s = state();
  std::shared_ptr<const BlockedHandler> handler;
  {
    std::lock_guard<std::mutex> g(s.mutex);
    handler = s.handler;
  }
  if (handler) (*handler)(url, pattern);
}

}  // namespace kit
