/*
 * Implements a per-thread event loop whose every pass runs posted calls, fires due timers, handles
 * signalled sources and then waits in poll() on the watched descriptors plus an eventfd used for
 * wake-ups. State keeps all registrations under one mutex; each step copies its work out under the
 * lock and runs callbacks after letting it go, so callbacks may register, remove or post freely.
 * Each run (run, runMode, runUntil, drain, advance, processDueWork) pushes a Frame whose mode
 * selects which registrations count and whose stopped flag stop() sets. Other threads reach a loop
 * through perform() and wakeUp(), which writes the eventfd or tells an installed RunLoopDriver,
 * and advance() steps a virtual Clock and wakes every live loop.
 */
#include "kit/foundation/RunLoop.h"

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "kit/foundation/Clock.h"
#include "kit/foundation/Exception.h"
#include "kit/foundation/RunLoopSource.h"
#include "kit/foundation/Timer.h"

namespace kit {

// An empty tag the constructor takes; createUnowned() is the place here that makes one.
struct RunLoop::Private {};

namespace {

// Means "no real-time limit"; pass() turns it into poll()'s -1, a wait with no end.
constexpr double kNoDeadline = std::numeric_limits<double>::infinity();
// How often runUntil() looks at its predicate when nothing wakes the loop.
constexpr double kPredicatePollInterval = 0.005;

// Monotonic seconds, used for runUntil()'s limits so neither the virtual Clock nor changes to the
// system clock stretch or shorten them.
double steadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A caller blocked in perform(..., waitUntilDone = true).
struct Waiter {
  // Guards done, ran and error; the blocked perform() waits on cv with this mutex.
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  // False when the loop shut down or was destroyed before the call ran.
  bool ran = false;
  // An exception the posted call threw, rethrown in the waiting thread.
  std::exception_ptr error;

  // Sets all three results under the mutex before notifying, so the waiter sees done together with
  // ran and error.
  void finish(bool didRun, std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> g(mutex);
      done = true;
      ran = didRun;
      error = std::move(e);
    }
    cv.notify_all();
  }
};

// Main-thread identity: the initial thread unless setMainThread() said otherwise.
std::atomic<bool> gMainOverridden{false};
std::mutex gMainIdMutex;
std::thread::id gMainId;

bool isInitialThread() {
  // On Linux the kernel thread id equals the process id only for the process's initial thread;
  // cached per thread since it cannot change.
  thread_local const bool initial = ::syscall(SYS_gettid) == ::getpid();
  return initial;
}

// Every live loop, so that moving the virtual clock can wake them all.
std::mutex gRegistryMutex;
std::vector<RunLoop*>& registry() {
  // Allocated and never freed, so a loop destroyed during static destruction can still unregister
  // itself.
  static auto* loops = new std::vector<RunLoop*>();
  return *loops;
}

}  // namespace

// The calling thread's own loop (never the main loop). When the thread ends its
// loop shuts down, so that nobody waits for it forever.
struct RunLoop::ThreadSlot {
  std::shared_ptr<RunLoop> loop;
  ~ThreadSlot() {
    // Shutting down finishes any perform() waiters with false and invalidates the loop's timers.
    if (loop) loop->shutDown();
  }
};

RunLoop::ThreadSlot& RunLoop::threadSlot() {
  // One slot per thread; its destructor runs at thread exit.
  thread_local ThreadSlot slot;
  return slot;
}

struct RunLoop::Frame {
  std::string mode;
  bool stopped = false;
  // A run that looks at posted calls, signalled sources, timers, watches and stop() afresh
  // before every wait (run, runMode, runUntil): its own thread needs no wake-up from itself.
  bool looksBeforeWaiting = false;
};

// Everything below is guarded by mutex, except driver, which is atomic so wakeUpNow() can read it
// from any thread without locking.
struct RunLoop::State {
  struct TimerEntry {
    Ref<Timer> timer;
    std::string mode;
  };
  struct SourceEntry {
    Ref<RunLoopSource> source;
    std::string mode;
  };
  struct Watch {
    WatchId id;
    int fd;
    unsigned events;
    std::shared_ptr<FdCallback> callback;
    std::string mode;
  };
  struct Posted {
    std::function<void()> fn;
    std::vector<std::string> modes;
    std::shared_ptr<Waiter> waiter;
  };

  mutable std::mutex mutex;
  // Set by adopt(); the main loop is never adopted, and isCurrent() checks the main-thread
  // identity for it instead.
  bool owned = false;
  std::thread::id owner;
  // Set by shutDown(); afterwards adding timers, sources, watches or posted calls is refused.
  bool dead = false;
  int wakeFd = -1;
  std::atomic<RunLoopDriver*> driver{nullptr};
  // The common modes start with the default mode; addCommonMode() only appends.
  std::vector<std::string> commonModes{RunLoop::kDefaultMode};
  std::vector<TimerEntry> timers;
  std::vector<SourceEntry> sources;
  std::vector<Watch> watches;
  std::deque<Posted> posted;
  // Innermost run last; stop() marks and currentMode() reads the back frame.
  std::vector<Frame*> frames;
  // Starts at 1 so that 0, which watchFd() returns on a dead loop, is never a real id.
  WatchId nextWatch = 1;

  // Registers the item for the mode once; false when the loop has ended or already has it.
  template <class Entry, class T>
  bool addOnce(std::vector<Entry>& list, Ref<T> Entry::*item, T* added, const std::string& mode) {
    std::lock_guard<std::mutex> g(mutex);
    if (dead) return false;
    for (auto& e : list)
      if ((e.*item).get() == added && e.mode == mode) return false;
    // Example: one timer added in two modes gives two entries; added twice in one mode it stays
    // one entry and the call returns false.
    list.push_back({Ref<T>(added), mode});
    return true;
  }

  // Under the lock: moves the entries whose item is no longer valid to `pruned` (released by the
  // caller once the lock is let go) and shows every other entry to `visit`.
  template <class Entry, class T, class Visit>
  void pruneAndVisit(std::vector<Entry>& list, Ref<T> Entry::*item, std::vector<Entry>& pruned, Visit&& visit) {
    // The caller owns pruned, so the dropped references are released after this lock has been let
    // go.
    std::lock_guard<std::mutex> g(mutex);
    for (auto it = list.begin(); it != list.end();) {
      if (!((*it).*item)->isValid()) {
        pruned.push_back(std::move(*it));
        it = list.erase(it);
        continue;
      }
      visit(*it);
      ++it;
    }
  }
};

// Keeps the frame stack right however a run ends (callbacks may throw).
class RunLoop::FrameGuard {
 public:
  // Pushes under the loop's lock so stop() and currentMode() on other threads see a consistent
  // stack.
  FrameGuard(RunLoop* loop, const std::string& mode, bool looksBeforeWaiting = false) : loop_(loop) {
    frame_.mode = mode;
    frame_.looksBeforeWaiting = looksBeforeWaiting;
    std::lock_guard<std::mutex> g(loop_->s_->mutex);
    loop_->s_->frames.push_back(&frame_);
  }
  ~FrameGuard() {
    std::lock_guard<std::mutex> g(loop_->s_->mutex);
    auto& frames = loop_->s_->frames;
    // Erased by address rather than popped, since the frame is found wherever it sits.
    frames.erase(std::find(frames.begin(), frames.end(), &frame_));
  }
  bool stopped() const {
    std::lock_guard<std::mutex> g(loop_->s_->mutex);
    return frame_.stopped;
  }

 private:
  RunLoop* loop_;
  Frame frame_;
};

// Never destroyed: other threads may post to it while the process exits.
std::shared_ptr<RunLoop>& RunLoop::mainShared() {
  // Created on first use by any thread; which thread owns it is decided by isMainThread(), not by
  // who made it.
  static auto* loop = new std::shared_ptr<RunLoop>(createUnowned());
  return *loop;
}

// ---------------------------------------------------------------- lifetime

RunLoop::RunLoop(const Private&) : s_(std::make_unique<State>()) {
  // A counter: each write adds, one read returns and clears it. Non-blocking so the read in
  // pollAndDispatch() never stalls when nothing is pending.
  s_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s_->wakeFd < 0) throw InternalInconsistencyException("run loop: cannot create its wakeup eventfd");
  std::lock_guard<std::mutex> g(gRegistryMutex);
  registry().push_back(this);
}

RunLoop::~RunLoop() {
  {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    auto& loops = registry();
    loops.erase(std::remove(loops.begin(), loops.end(), this), loops.end());
  }
  // Posted calls never run now: their waiters return false instead of blocking for ever.
  for (auto& p : s_->posted)
    if (p.waiter) p.waiter->finish(false, nullptr);
  ::close(s_->wakeFd);
}

std::shared_ptr<RunLoop> RunLoop::createUnowned() { return std::make_shared<RunLoop>(Private{}); }

// Makes the calling thread the owner and stores the loop in its slot; a loop already there is
// released without shutDown().
void RunLoop::adopt(const std::shared_ptr<RunLoop>& loop) {
  {
    std::lock_guard<std::mutex> g(loop->s_->mutex);
    loop->s_->owned = true;
    loop->s_->owner = std::this_thread::get_id();
  }
  threadSlot().loop = loop;
}

void RunLoop::shutDown() {
  // Everything is swapped out under the lock, then finished, invalidated or released after it, so
  // callbacks' destructors never run while holding the mutex.
  std::deque<State::Posted> posted;
  std::vector<State::TimerEntry> timers;
  std::vector<State::SourceEntry> sources;
  std::vector<State::Watch> watches;
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    s_->dead = true;
    posted.swap(s_->posted);
    timers.swap(s_->timers);
    sources.swap(s_->sources);
    watches.swap(s_->watches);
  }
  for (auto& p : posted)
    if (p.waiter) p.waiter->finish(false, nullptr);
  for (auto& t : timers) t.timer->invalidate();
  // Lets a run blocked in poll() return and see the empty loop.
  wakeUp();
}

void RunLoop::retireCurrent() {
  // The main loop is never retired; emptying the slot means the next currentShared() on this
  // thread makes a fresh loop.
  if (isMainThread()) return;
  if (std::shared_ptr<RunLoop> loop = std::move(threadSlot().loop)) loop->shutDown();
}

// ---------------------------------------------------------------- which loop

RunLoop& RunLoop::main() { return *mainShared(); }

RunLoop& RunLoop::current() { return *currentShared(); }

// The main thread always gets the main loop; any other thread gets its own loop, created and
// adopted on first use.
std::shared_ptr<RunLoop> RunLoop::currentShared() {
  if (isMainThread()) return mainShared();
  ThreadSlot& slot = threadSlot();
  if (!slot.loop) adopt(createUnowned());
  return slot.loop;
}

void RunLoop::setMainThread() {
  {
    std::lock_guard<std::mutex> g(gMainIdMutex);
    // The identity is stored before the flag is published, and readers take the same mutex to read
    // it.
    gMainId = std::this_thread::get_id();
  }
  gMainOverridden.store(true, std::memory_order_release);
}

bool RunLoop::isMainThread() {
  if (gMainOverridden.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> g(gMainIdMutex);
    return gMainId == std::this_thread::get_id();
  }
  return isInitialThread();
}

bool RunLoop::isCurrent() const {
  // The main loop belongs to whichever thread isMainThread() names; others to the thread that
  // adopted them.
  if (this == mainShared().get()) return isMainThread();
  std::lock_guard<std::mutex> g(s_->mutex);
  return s_->owned && s_->owner == std::this_thread::get_id();
}

void RunLoop::requireOwner(const char* what) const {
  if (!isCurrent())
    throw InternalInconsistencyException(std::string("RunLoop::") + what +
                                         " called on a thread that does not own the loop");
}

// ---------------------------------------------------------------- modes

bool RunLoop::inMode(const std::string& registered, const std::string& mode) const {
  // Example: with common modes {default, "x"}, a registration under kCommonModes counts in "x" but
  // not in "y".
  if (registered == mode) return true;
  if (registered != kCommonModes) return false;
  const auto& common = s_->commonModes;
  return std::find(common.begin(), common.end(), mode) != common.end();
}

void RunLoop::checkMode(const std::string& mode) const {
  // A run needs one concrete mode; the empty string is what currentMode() gives when nothing runs.
  if (mode.empty() || mode == kCommonModes)
    throw InvalidArgumentException("a run loop runs in one named mode, not \"" + mode + "\"");
}

void RunLoop::addCommonMode(const std::string& mode) {
  if (mode.empty() || mode == kCommonModes) throw InvalidArgumentException("invalid common mode");
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    auto& common = s_->commonModes;
    if (std::find(common.begin(), common.end(), mode) == common.end()) common.push_back(mode);
  }
  // A run waiting in the new common mode recomputes its poll set and its next timer.
  wakeUp();
}

std::vector<std::string> RunLoop::commonModes() const {
  std::lock_guard<std::mutex> g(s_->mutex);
  return s_->commonModes;
}

std::string RunLoop::currentMode() const {
  std::lock_guard<std::mutex> g(s_->mutex);
  return s_->frames.empty() ? std::string() : s_->frames.back()->mode;
}

// ---------------------------------------------------------------- registration

void RunLoop::addTimer(Timer* timer, const std::string& mode) {
  if (!timer) throw InvalidArgumentException("RunLoop::addTimer: null timer");
  if (mode.empty()) throw InvalidArgumentException("RunLoop::addTimer: empty mode");
  // A timer already invalidated is quietly ignored.
  if (!timer->isValid()) return;
  if (!timer->attach(shared_from_this()))
    throw InvalidArgumentException("RunLoop::addTimer: the timer belongs to another run loop");
  // Only a new entry wakes the loop, so the waiting run recomputes its timeout.
  if (s_->addOnce(s_->timers, &State::TimerEntry::timer, timer, mode)) wakeUp();
}

void RunLoop::addSource(RunLoopSource* source, const std::string& mode) {
  if (!source) throw InvalidArgumentException("RunLoop::addSource: null source");
  if (mode.empty()) throw InvalidArgumentException("RunLoop::addSource: empty mode");
  {
    // The source's own mutex guards valid_ and loop_; loop_ is weak, so a source whose loop has
    // gone may join this one.
    std::lock_guard<std::mutex> g(source->mutex_);
    if (!source->valid_) return;
    auto owner = source->loop_.lock();
    if (owner && owner.get() != this)
      throw InvalidArgumentException("RunLoop::addSource: the source belongs to another run loop");
    source->loop_ = shared_from_this();
  }
  if (s_->addOnce(s_->sources, &State::SourceEntry::source, source, mode)) wakeUp();
}

void RunLoop::removeSource(RunLoopSource* source, const std::string& mode) {
  // Removed entries are released when this function returns, after the lock is let go.
  std::vector<State::SourceEntry> removed;
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    auto& v = s_->sources;
    for (auto it = v.begin(); it != v.end();) {
      if (it->source.get() == source && it->mode == mode) {
        removed.push_back(std::move(*it));
        it = v.erase(it);
      } else {
        ++it;
      }
    }
  }
}

RunLoop::WatchId RunLoop::watchFd(int fd, unsigned events, FdCallback callback,
                                  const std::string& mode) {
  if (fd < 0) throw InvalidArgumentException("RunLoop::watchFd: negative file descriptor");
  if (!callback) throw InvalidArgumentException("RunLoop::watchFd: no callback");
  if (mode.empty()) throw InvalidArgumentException("RunLoop::watchFd: empty mode");
  WatchId id;
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    if (s_->dead) return 0;
    id = s_->nextWatch++;
    // Only kReadable and kWritable are kept; other bits passed in are dropped.
    s_->watches.push_back({id, fd, events & (kReadable | kWritable),
                           std::make_shared<FdCallback>(std::move(callback)), mode});
  }
  wakeUp();
  return id;
}

// Events of 0 pause a watch: it stays registered but leaves the poll set until set again.
void RunLoop::setWatchEvents(WatchId id, unsigned events) {
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    for (auto& w : s_->watches)
      if (w.id == id) w.events = events & (kReadable | kWritable);
  }
  wakeUp();
}

void RunLoop::removeWatch(WatchId id) {
  // The callback is destroyed after the lock is released, since its destructor may do anything.
  std::shared_ptr<FdCallback> dropped;
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    auto& v = s_->watches;
    auto it = std::find_if(v.begin(), v.end(), [&](const State::Watch& w) { return w.id == id; });
    if (it == v.end()) return;
    dropped = std::move(it->callback);
    v.erase(it);
  }
  wakeUp();
}

// ---------------------------------------------------------------- delayed calls

void RunLoop::performAfterDelay(const void* target, std::string action, Ref<Object> argument,
                                double delay, std::function<void()> fn,
                                const std::vector<std::string>& modes) {
  if (!fn) throw InvalidArgumentException("RunLoop::performAfterDelay: no function");
  Ref<Timer> t = Timer::performRequest(target, std::move(action), std::move(argument), delay,
                                       std::move(fn));
  // Without modes the request goes to the default mode; with several, the one timer is added in
  // each.
  if (modes.empty()) {
    addTimer(t, kDefaultMode);
  } else {
    for (const auto& m : modes) addTimer(t, m);
  }
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
  std::vector<State::TimerEntry> cancelled;
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    auto& v = s_->timers;
    for (auto it = v.begin(); it != v.end();) {
      if (it->timer->matches(target)) {
        cancelled.push_back(std::move(*it));
        it = v.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: dropping a call's function may run any destructor.
  for (auto& e : cancelled) e.timer->invalidate();
}

void RunLoop::cancelPreviousPerformRequests(const void* target, const std::string& action,
                                            const Object* argument) {
  std::vector<State::TimerEntry> cancelled;
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    auto& v = s_->timers;
    for (auto it = v.begin(); it != v.end();) {
      if (it->timer->matches(target, action, argument)) {
        cancelled.push_back(std::move(*it));
        it = v.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& e : cancelled) e.timer->invalidate();
}

size_t RunLoop::pendingPerformRequestCount(const void* target) const {
  std::lock_guard<std::mutex> g(s_->mutex);
  std::vector<const Timer*> seen;
  // One timer added in several modes has several entries but is counted once.
  for (auto& e : s_->timers)
    if (e.timer->matches(target) && e.timer->isValid() &&
        std::find(seen.begin(), seen.end(), e.timer.get()) == seen.end())
      seen.push_back(e.timer.get());
  return seen.size();
}

// ---------------------------------------------------------------- posted calls

bool RunLoop::perform(std::function<void()> fn, bool waitUntilDone,
                      const std::vector<std::string>& modes) {
  if (!fn) throw InvalidArgumentException("RunLoop::perform: no function");
  // The owner thread runs the call at once: queuing it and waiting would block the very thread
  // that must run it.
  if (waitUntilDone && isCurrent()) {
    fn();
    return true;
  }
  auto waiter = waitUntilDone ? std::make_shared<Waiter>() : nullptr;
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    if (s_->dead) return false;
    s_->posted.push_back(
        {std::move(fn), modes.empty() ? std::vector<std::string>{kCommonModes} : modes, waiter});
  }
  // wakeUpNow(), not wakeUp(): a hold on this thread must not defer the wake while this thread
  // blocks below.
  if (waiter) wakeUpNow();
  else wakeUp();
  if (!waiter) return true;
  std::unique_lock<std::mutex> l(waiter->mutex);
  waiter->cv.wait(l, [&] { return waiter->done; });
  if (waiter->error) std::rethrow_exception(waiter->error);
  return waiter->ran;
}

bool RunLoop::performOnMainThread(std::function<void()> fn, bool waitUntilDone) {
  return main().perform(std::move(fn), waitUntilDone);
}

size_t RunLoop::runPosted(const std::string& mode) {
  auto matches = [&](const State::Posted& p) {
    for (const auto& m : p.modes)
      if (inMode(m, mode)) return true;
    return false;
  };
  // Example: three matching calls queued, the first posting two more; this pass runs the original
  // three, in queue order, and the next pass the new two.
  size_t budget;
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    budget = std::count_if(s_->posted.begin(), s_->posted.end(), matches);
  }
  // Only what was queued when the pass began: calls that post calls cannot
  // keep one pass going for ever. Each call leaves the queue before it runs,
  // so one that throws loses none of the others.
  size_t ran = 0;
  for (; ran < budget; ++ran) {
    State::Posted item;
    {
      std::lock_guard<std::mutex> g(s_->mutex);
      auto it = std::find_if(s_->posted.begin(), s_->posted.end(), matches);
      if (it == s_->posted.end()) break;
      item = std::move(*it);
      s_->posted.erase(it);
    }
    if (item.waiter) {
      try {
        item.fn();
        item.waiter->finish(true, nullptr);
      } catch (...) {
        item.waiter->finish(true, std::current_exception());
      }
    } else {
      // Without a waiter an exception leaves the run, and calls not yet taken stay queued.
      item.fn();
    }
  }
  return ran;
}

// ---------------------------------------------------------------- one pass

double RunLoop::nextTimerDate(const std::string& mode) const {
  std::lock_guard<std::mutex> g(s_->mutex);
  // kDistantFuture when no valid timer is registered in the mode.
  double next = kDistantFuture;
  for (auto& e : s_->timers)
    if (inMode(e.mode, mode) && e.timer->isValid()) next = std::min(next, e.timer->fireDate());
  return next;
}

size_t RunLoop::fireTimers(const std::string& mode) {
  struct Due {
    double date;
    uint64_t sequence;
    Ref<Timer> timer;
  };
  // One reading of the clock, so every timer is judged against the same instant.
  const double now = Clock::now();
  std::vector<Due> due;
  std::vector<State::TimerEntry> pruned;
  s_->pruneAndVisit(s_->timers, &State::TimerEntry::timer, pruned, [&](State::TimerEntry& e) {
    double date;
    uint64_t seq;
    if (inMode(e.mode, mode) && e.timer->dueAt(now, &date, &seq) &&
        std::none_of(due.begin(), due.end(), [&](const Due& d) { return d.timer == e.timer; }))
      due.push_back({date, seq, e.timer});
  });
  // Example: A due at 10.0 with sequence 5, B at 10.0 with sequence 2, C at 9.5 fire as C, B, A.
  std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    return a.date != b.date ? a.date < b.date : a.sequence < b.sequence;
  });
  size_t fired = 0;
  // An earlier callback may cancel or move a later timer; fireIfDue re-checks.
  for (auto& d : due)
    if (d.timer->fireIfDue(now)) ++fired;
  return fired;
}

size_t RunLoop::fireSources(const std::string& mode) {
  std::vector<Ref<RunLoopSource>> ready;
  std::vector<State::SourceEntry> pruned;
  s_->pruneAndVisit(s_->sources, &State::SourceEntry::source, pruned, [&](State::SourceEntry& e) {
    if (inMode(e.mode, mode) && e.source->isSignalled() &&
        std::find(ready.begin(), ready.end(), e.source) == ready.end())
      ready.push_back(e.source);
  });
  size_t handled = 0;
  for (auto& s : ready) {
    // Counted only when takeSignal() still yields a handler; a source's duplicate entries in
    // several modes run it once.
    if (auto handler = s->takeSignal()) {
      ++handled;
      (*handler)();
    }
  }
  return handled;
}

namespace {
// How deeply this thread is inside HoldMainWakeUps, and whether a main-loop wake was deferred
// meanwhile.
thread_local int tMainWakeUpHolds = 0;
thread_local bool tMainWakeUpHeld = false;

// The poll() events for a watch's FdEvents.
short pollEventsOf(unsigned events) {
  short ev = 0;
  if (events & RunLoop::kReadable) ev |= POLLIN;
  if (events & RunLoop::kWritable) ev |= POLLOUT;
  return ev;
}
}  // namespace

void RunLoop::giveHeldMainWakeUp() {
  if (!tMainWakeUpHeld) return;
  tMainWakeUpHeld = false;
  main().wakeUpNow();
}

size_t RunLoop::pollAndDispatch(const std::string& mode, int timeoutMs) {
  // Slot 0 is always the wakeup eventfd; ids runs parallel to fds, with 0 as its placeholder.
  std::vector<pollfd> fds{{s_->wakeFd, POLLIN, 0}};
  std::vector<WatchId> ids{0};
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    for (auto& w : s_->watches) {
      if (!w.events || !inMode(w.mode, mode)) continue;
      fds.push_back({w.fd, pollEventsOf(w.events), 0});
      ids.push_back(w.id);
    }
  }
  // A thread never waits while it owes the main loop a wake-up (a run inside a hold).
  if (timeoutMs != 0) giveHeldMainWakeUp();
  if (RunLoopDriver* driver = s_->driver.load()) {
    // A host driver does the waiting instead of poll(), filling in revents itself.
    driver->wait(fds, timeoutMs);
  } else if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
    return 0;  // interrupted: the caller's next pass polls again
  }
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    // Reading clears the counter so the next poll does not return at once; with a non-blocking fd
    // any other error ends the loop.
    while (::read(s_->wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  size_t handled = 0;
  for (size_t i = 1; i < fds.size(); ++i) {
    const short re = fds[i].revents;
    if (!re) continue;
    std::shared_ptr<FdCallback> callback;
    unsigned events = 0;
    {
      std::lock_guard<std::mutex> g(s_->mutex);
      // Looked up again by id because a callback earlier in this pass may have removed or changed
      // it.
      auto it = std::find_if(s_->watches.begin(), s_->watches.end(),
                             [&](const State::Watch& w) { return w.id == ids[i]; });
      // Removed or paused by an earlier callback of this pass.
      if (it == s_->watches.end() || !it->events) continue;
      if (re & POLLNVAL) {
        // Closed behind the watcher's back: say so once rather than spin.
        events = kError;
        it->events = 0;
      } else {
        // Example: a watch for kWritable alone gets POLLHUP; readable is masked away, events is 0,
        // and the line below reports kError.
        if (re & (POLLIN | POLLPRI | POLLHUP)) events |= kReadable;
        if (re & POLLOUT) events |= kWritable;
        events &= it->events;
        // An error also reports every requested event, so the callback's read or write meets the
        // failure itself.
        if (re & POLLERR) events |= kError | it->events;
        // A hang-up nobody reads about would wake every poll: report it.
        if (!events && (re & POLLHUP)) events = kError;
      }
      // A shared copy keeps the callback alive while it runs even if it removes its own watch.
      callback = it->callback;
    }
    if (!events) continue;
    ++handled;
    (*callback)(fds[i].fd, events);
  }
  return handled;
}

RunLoop::PassResult RunLoop::pass(const std::string& mode, double untilTime, double realDeadline,
                                  bool mayBlock) {
  PassResult r;
  r.sources += runPosted(mode);
  r.timers += fireTimers(mode);
  r.sources += fireSources(mode);

  int timeoutMs = 0;
  // Only a pass that did no work may wait; otherwise it polls without blocking.
  if (mayBlock && !r.sources && !r.timers) {
    bool pending = false;
    bool stopped = false;
    {
      std::lock_guard<std::mutex> g(s_->mutex);
      stopped = !s_->frames.empty() && s_->frames.back()->stopped;
      for (auto& p : s_->posted)
        for (const auto& m : p.modes) pending = pending || inMode(m, mode);
      for (auto& e : s_->sources)
        pending = pending || (inMode(e.mode, mode) && e.source->isSignalled());
    }
    if (!pending && !stopped) {
      const double now = Clock::now();
      // Example: the next timer 3.2 s away with no earlier untilTime gives a 3200 ms timeout.
      const double limit = std::min(untilTime, nextTimerDate(mode));
      double ms;
      if (limit <= now + Timer::kTolerance)
        ms = 0;
      else if (Clock::isVirtual() || limit >= kDistantFuture)
        ms = kNoDeadline;  // virtual time moves only when someone advances it (and wakes us)
      else
        ms = std::ceil((limit - now) * 1000.0);
      if (realDeadline != kNoDeadline)
        ms = std::min(ms, std::max(0.0, std::ceil((realDeadline - steadyNow()) * 1000.0)));
      // Capped at INT_MAX / 2 milliseconds so the conversion to int cannot overflow.
      timeoutMs = ms == kNoDeadline ? -1 : static_cast<int>(std::min(ms, double(INT_MAX / 2)));
    }
  }
  r.sources += pollAndDispatch(mode, timeoutMs);
  return r;
}

void RunLoop::drainPasses(const std::string& mode, size_t* count) {
  for (;;) {
    // Non-blocking passes, repeated until one does nothing or the innermost run is stopped.
    PassResult r = pass(mode, 0, kNoDeadline, false);
    *count += r.sources + r.timers;
    if (!r.sources && !r.timers) return;
    std::lock_guard<std::mutex> g(s_->mutex);
    if (!s_->frames.empty() && s_->frames.back()->stopped) return;
  }
}

// ---------------------------------------------------------------- running

void RunLoop::run() {
  requireOwner("run");
  FrameGuard frame(this, kDefaultMode, true);
  while (!frame.stopped()) pass(kDefaultMode, kDistantFuture, kNoDeadline, true);
}

bool RunLoop::runMode(const std::string& mode, double untilTime) {
  requireOwner("runMode");
  checkMode(mode);
  FrameGuard frame(this, mode, true);
  for (;;) {
    if (frame.stopped()) return false;
    // Posted calls, sources and descriptor callbacks end the run; fired timers alone do not.
    if (pass(mode, untilTime, kNoDeadline, true).sources) return true;
    if (frame.stopped() || Clock::now() + Timer::kTolerance >= untilTime) return false;
  }
}

void RunLoop::stop() {
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    if (!s_->frames.empty()) s_->frames.back()->stopped = true;
  }
  wakeUp();
}

size_t RunLoop::drain(const std::string& mode) {
  requireOwner("drain");
  checkMode(mode);
  FrameGuard frame(this, mode);
  size_t count = 0;
  drainPasses(mode, &count);
  return count;
}

// Example with a virtual clock at 100 and seconds 5, timers at 101 and 103: drain, set 101, drain,
// set 103, drain, then set 105 and drain once more.
void RunLoop::advance(double seconds, const std::string& mode) {
  requireOwner("advance");
  checkMode(mode);
  if (!Clock::isVirtual()) {
    // On a real clock this simply runs for that long.
    runUntil(nullptr, seconds, mode);
    return;
  }
  FrameGuard frame(this, mode);
  // Negative seconds count as zero, so time never moves back.
  const double target = Clock::now() + std::max(0.0, seconds);
  size_t count = 0;
  drainPasses(mode, &count);
  while (!frame.stopped()) {
    const double next = nextTimerDate(mode);
    if (next > target + Timer::kTolerance) break;
    if (next > Clock::now()) {
      Clock::setVirtual(next);
      wakeAllLoops();
    }
    drainPasses(mode, &count);
  }
  if (!frame.stopped() && Clock::now() < target) {
    Clock::setVirtual(target);
    wakeAllLoops();
    drainPasses(mode, &count);
  }
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds,
                       const std::string& mode) {
  requireOwner("runUntil");
  checkMode(mode);
  FrameGuard frame(this, mode, true);
  // Measured on the steady clock, so moving the virtual clock does not end the wait.
  const double deadline = steadyNow() + std::max(0.0, timeoutSeconds);
  for (;;) {
    if (predicate && predicate()) return true;
    const double now = steadyNow();
    // Checked once more at the deadline so a predicate that just became true still reports true.
    if (frame.stopped() || now >= deadline) return predicate && predicate();
    // Other threads may make the predicate true without posting anything here.
    pass(mode, kDistantFuture, std::min(deadline, now + kPredicatePollInterval), true);
  }
}

// ---------------------------------------------------------------- host seam

int RunLoop::wakeupFd() const { return s_->wakeFd; }

// The wakeup fd is left out; a host watches it through wakeupFd().
std::vector<pollfd> RunLoop::pollFds(const std::string& mode) const {
  std::vector<pollfd> fds;
  std::lock_guard<std::mutex> g(s_->mutex);
  for (auto& w : s_->watches) {
    if (!w.events || !inMode(w.mode, mode)) continue;
    fds.push_back({w.fd, pollEventsOf(w.events), 0});
  }
  return fds;
}

double RunLoop::nextDueTime(const std::string& mode) const {
  {
    std::lock_guard<std::mutex> g(s_->mutex);
    // Pending posted calls or signalled sources make work due now, ahead of any timer.
    for (auto& p : s_->posted)
      for (const auto& m : p.modes)
        if (inMode(m, mode)) return Clock::now();
    for (auto& e : s_->sources)
      if (inMode(e.mode, mode) && e.source->isSignalled()) return Clock::now();
  }
  return nextTimerDate(mode);
}

bool RunLoop::processDueWork(const std::string& mode) {
  requireOwner("processDueWork");
  checkMode(mode);
  FrameGuard frame(this, mode);
  // One pass that never waits: for a host loop that does its own waiting.
  PassResult r = pass(mode, 0, kNoDeadline, false);
  return r.sources + r.timers > 0;
}

void RunLoop::setDriver(RunLoopDriver* driver) {
  s_->driver.store(driver);
  wakeUp();
}

bool RunLoop::runningHereAndLooksBeforeWaiting() const {
  // Reads the slot directly, not isCurrent(), so this takes no lock.
  const bool own = this == mainShared().get() ? isMainThread() : threadSlot().loop.get() == this;
  if (!own) return false;
  // Only the owner changes the frame stack, so the owner may read it without the lock.
  const auto& frames = s_->frames;
  return !frames.empty() && frames.back()->looksBeforeWaiting;
}

// Per thread and nestable: only leaving the outermost hold sends a deferred wake.
RunLoop::HoldMainWakeUps::HoldMainWakeUps() { ++tMainWakeUpHolds; }

RunLoop::HoldMainWakeUps::~HoldMainWakeUps() {
  if (--tMainWakeUpHolds == 0) giveHeldMainWakeUp();
}

void RunLoop::wakeUp() {
  // Inside a hold on a non-main thread, wakes of the main loop collapse into one, sent when the
  // hold ends or before this thread waits.
  if (tMainWakeUpHolds > 0 && this == mainShared().get() && !isMainThread()) {
    tMainWakeUpHeld = true;
    return;
  }
  wakeUpNow();
}

void RunLoop::wakeUpNow() {
  RunLoopDriver* driver = s_->driver.load();
  // Called from a callback of the loop's own run: the run looks at everything again before it
  // waits, so the wakeup fd need not be written (and read back) for it. A host loop (driver)
  // is always told.
  if (!driver && runningHereAndLooksBeforeWaiting()) return;
  const uint64_t one = 1;
  while (::write(s_->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  if (driver) driver->wakeUp();
}

void RunLoop::wakeAllLoops() {
  // Holding the registry lock keeps every loop alive while it is woken, since its destructor takes
  // the same lock.
  std::lock_guard<std::mutex> g(gRegistryMutex);
  for (RunLoop* loop : registry()) loop->wakeUp();
}

}  // namespace kit
