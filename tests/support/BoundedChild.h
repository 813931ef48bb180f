#pragma once
// Runs cases of this test program in a child process held to a memory and a
// time limit, for faults that would otherwise take the whole test run down
// (an allocation of gigabytes, a call that never returns). The child is
// killed the moment its resident memory or its time passes the limit.

#include <cstddef>
#include <string>
#include <vector>

namespace tolvatest {

struct BoundedChildRun {
  bool started = false;
  bool exited = false;  // ended by itself (not killed)
  int exitStatus = -1;
  bool killedForMemory = false;
  bool killedForTime = false;
  size_t peakResidentBytes = 0;
  double seconds = 0;
};

BoundedChildRun runBoundedChild(const std::string& programName, const std::string& gtestFilter,
                                const std::vector<std::string>& extraEnvironment, size_t maxResidentBytes,
                                double maxSeconds);

}  // namespace tolvatest
