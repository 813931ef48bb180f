// The offline share queue as it grows: queuing N shares onto an empty queue,
// then N more, then replaying all 2N (the first N to end against the last N).
// Were each step to read and rewrite the whole list, the second N would cost
// several times the first; a queue linear in the number of shares gives
// ratios near 1. Also the longest the main loop went without a replay ending
// (the main thread kept free while the queue drains). Each step syncs its
// record to disk, so the wall times follow the disk; the processor times
// (cpu_) show the work itself.
//
//   share_queue_bench [N]   (default 1000)
//
// Prints, as its last two lines:
//   add_first_ms=<a> add_second_ms=<b> add_ratio=<b/a> replay_first_ms=<c> replay_second_ms=<d>
//   replay_ratio=<d/c> longest_gap_ms=<e>
//   cpu_add_first_ms=.. cpu_add_second_ms=.. cpu_add_ratio=.. cpu_replay_first_ms=.. cpu_replay_second_ms=..
//   cpu_replay_ratio=..
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/ReachabilityManualSource.h"
#include "kit/security/Keychain.h"
#include "kit/security/MemoryKeychainStore.h"
#include "share/core/Share.h"
#include "share/core/ShareConfiguration.h"
#include "share/core/ShareSharer.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::vector<Clock::time_point> gEnds;
std::vector<double> gEndsCpu;

// The process's processor time so far (all threads), in ms.
double cpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A service that takes every share at once.
class BenchSharer : public tolva::ShareSharer {
 public:
  bool canShareURL() const override { return true; }
  bool requiresAuthentication() const override { return false; }
  bool send() override {
    sendDidStart();
    sendDidFinish();
    gEnds.push_back(Clock::now());
    gEndsCpu.push_back(cpuMs());
    return true;
  }
  std::string className() const override { return "BenchSharer"; }
};

double addShares(int from, int count) {
  const auto t0 = Clock::now();
  for (int i = from; i < from + count; ++i) {
    kit::Ref<tolva::ShareItem> item = tolva::ShareItem::URL(
        kit::URL::URLWithString("http://example.com/page/" + std::to_string(i)), "Page " + std::to_string(i));
    if (!tolva::Share::addToOfflineQueue(item.get(), "BenchSharer")) {
      std::fprintf(stderr, "share %d was not queued\n", i);
      std::exit(1);
    }
  }
  return msSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  char home[] = "/tmp/tolva-share-queue-bench-XXXXXX";
  if (!::mkdtemp(home)) {
    std::perror("mkdtemp");
    return 1;
  }
  ::setenv("TOLVA_HOME", home, 1);
  kit::Paths::reset();
  kit::Bundle::setMainBundlePath(TOLVA_RESOURCES_DIR);
  kit::Keychain::installSharedStore(std::make_shared<kit::MemoryKeychainStore>());
  kit::ReachabilityFlagSource::setFactory([](const kit::ReachabilityFlagSource::Target& t) {
    return kit::Ref<kit::ReachabilityFlagSource>(kit::make<kit::ReachabilityManualSource>(t));
  });
  tolva::ShareConfiguration::sharedInstanceWithConfigurator(kit::make<tolva::DefaultShareConfigurator>());
  tolva::ShareSharer::registerSharerClass<BenchSharer>(kit::ClassRegistry::shared(), "BenchSharer");

  const double cpu0 = cpuMs();
  const double addFirst = addShares(0, n);
  const double cpu1 = cpuMs();
  const double addSecond = addShares(n, n);
  const double cpu2 = cpuMs();

  const auto start = Clock::now();
  tolva::Share::flushOfflineQueue();
  kit::OperationQueue* queue = tolva::Share::currentHelper()->offlineQueue();
  if (!kit::RunLoop::main().runUntil([queue] { return !queue || queue->operationCount() == 0; }, 3600) ||
      gEnds.size() != static_cast<size_t>(2 * n)) {
    std::fprintf(stderr, "the replay did not end (%zu of %d)\n", gEnds.size(), 2 * n);
    return 1;
  }
  const double replayFirst = std::chrono::duration<double, std::milli>(gEnds[n - 1] - start).count();
  const double replaySecond = std::chrono::duration<double, std::milli>(gEnds.back() - gEnds[n - 1]).count();
  double longestGap = std::chrono::duration<double, std::milli>(gEnds.front() - start).count();
  for (size_t i = 1; i < gEnds.size(); ++i)
    longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(gEnds[i] - gEnds[i - 1]).count());
  std::printf("shares=%d\n", 2 * n);
  std::printf("add_first_ms=%.0f add_second_ms=%.0f add_ratio=%.2f replay_first_ms=%.0f replay_second_ms=%.0f "
              "replay_ratio=%.2f longest_gap_ms=%.1f\n",
              addFirst, addSecond, addSecond / addFirst, replayFirst, replaySecond, replaySecond / replayFirst, longestGap);
  const double cpuReplayFirst = gEndsCpu[n - 1] - cpu2, cpuReplaySecond = gEndsCpu.back() - gEndsCpu[n - 1];
  std::printf("cpu_add_first_ms=%.0f cpu_add_second_ms=%.0f cpu_add_ratio=%.2f cpu_replay_first_ms=%.0f "
              "cpu_replay_second_ms=%.0f cpu_replay_ratio=%.2f\n",
              cpu1 - cpu0, cpu2 - cpu1, (cpu2 - cpu1) / (cpu1 - cpu0), cpuReplayFirst, cpuReplaySecond,
              cpuReplaySecond / cpuReplayFirst);
  const std::string rm = std::string("rm -rf ") + home;
  return std::system(rm.c_str()) == 0 ? 0 : 1;
}
