/*
 * Starts a copy of this test program as a child and watches it until it ends by itself or passes
 * the memory or time bound, then reports how it went. Each pass of the loop reaps the child
 * without blocking, samples its resident memory and elapsed time, and waits up to 5 ms. After the
 * child is reaped, the peak from the kernel's accounting is merged with the sampled peak, because
 * a short spike between samples would otherwise be missed.
 */
#include "support/BoundedChild.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "support/ChildProcess.h"

namespace tolvatest {
namespace {

// The second field of statm is the resident page count, so it is scaled by the page size; an
// unreadable file, as when the child is already gone, gives 0.
size_t residentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  size_t total = 0, resident = 0;
  if (!(statm >> total >> resident)) return 0;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

BoundedChildRun runBoundedChild(const std::string& programName, const std::string& gtestFilter,
                                const std::vector<std::string>& extraEnvironment, size_t maxResidentBytes,
                                double maxSeconds) {
  BoundedChildRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = tolvatest::startSelfAsChild(programName, gtestFilter, extraEnvironment);
  // A child that could not be spawned leaves every field at its default, so started stays false.
  if (child < 0) return run;
  run.started = true;
  // Woken when the child ends, else every 5 ms to look at its memory.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  int status = 0;
  rusage usage{};
  for (;;) {
    // WNOHANG keeps the loop free to measure; usage is filled only once the child is reaped.
    const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    run.peakResidentBytes = std::max(run.peakResidentBytes, residentBytes(child));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool overMemory = run.peakResidentBytes > maxResidentBytes;
    const bool overTime = run.seconds > maxSeconds;
    // Both flags can be set at once; the blocking wait4 reaps the killed child so status and usage
    // are final.
    if (overMemory || overTime) {
      run.killedForMemory = overMemory;
      run.killedForTime = overTime;
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      break;
    }
    // When the child exits, the pidfd becomes readable and the poll returns at once; if pidfd_open
    // failed, a plain 5 ms sleep is used.
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, 5);
    } else {
      ::usleep(5000);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // ru_maxrss is in kilobytes on Linux, hence the factor of 1024.
  run.peakResidentBytes = std::max(run.peakResidentBytes, static_cast<size_t>(usage.ru_maxrss) * 1024);
  run.exited = WIFEXITED(status) && !run.killedForMemory && !run.killedForTime;
  // A child ended by a signal, including the kill above, reports -1.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace tolvatest
