/*
 * Runs a proxy auto-config script in a separate helper process and returns its answer.
 * helperPath() finds the helper. findProxyForURL writes the script to a temporary file and spawns
 * the helper with the file, URL and host as arguments. It then reads the helper's standard output
 * while watching a deadline, the program's shutdown and the helper's resident memory; any of these
 * can make it kill the helper. Every failure is reported as a NetError of kind
 * kProxyScriptFailure.
 */
#include "kit/net/PACEvaluator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/foundation/Paths.h"
#include "kit/net/BackgroundWork.h"
#include "kit/net/NetError.h"

extern char** environ;

namespace kit {

namespace {

// Returns nullopt so that each failure path can return this call directly; `error` may be null.
std::optional<std::string> fail(Ref<Error>* error, const std::string& text) {
  if (error) *error = NetError::make(NetError::kProxyScriptFailure, text);
  return std::nullopt;
}

bool executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// Takes the second field of /proc/<pid>/statm (resident pages) times the page size. Any failure
// gives 0, which never trips the memory limit.
size_t residentBytes(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128] = {0};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  unsigned long long size = 0, resident = 0;
  if (n <= 0 || std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// How often the helper's memory is looked at: often enough that it cannot grow by much between looks.
constexpr int kMemoryCheckMilliseconds = 10;

}  // namespace

// Search order: the environment variable when it names an executable, then the helper beside this
// program's executable, then the installed libexec location, then the build-time path. The result
// is empty when none is executable.
std::string PACEvaluator::helperPath() {
  if (const char* p = std::getenv("TOLVA_PAC_HELPER"); p && executable(p)) return p;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, size_t(n));
    // Keeps the trailing '/', so names can be appended directly.
    dir = dir.substr(0, dir.rfind('/') + 1);
    if (executable(dir + "tolva-pac")) return dir + "tolva-pac";
    // Installed: bin/tolva and libexec/tolva/tolva-pac.
    if (executable(dir + "../libexec/tolva/tolva-pac")) return dir + "../libexec/tolva/tolva-pac";
  }
#ifdef TOLVA_PAC_HELPER_PATH
  if (executable(TOLVA_PAC_HELPER_PATH)) return TOLVA_PAC_HELPER_PATH;
#endif
  return {};
}

std::optional<std::string> PACEvaluator::findProxyForURL(const std::string& script, const std::string& url,
                                                         const std::string& host, double timeoutSeconds,
                                                         Ref<Error>* error) {
  if (script.size() > kMaximumScriptLength) return fail(error, "The proxy script is too long");
  const std::string helper = helperPath();
  if (helper.empty()) return fail(error, "The proxy script helper is missing");

  // The script goes through a file: the helper reads it whole before it runs anything.
  std::string path = Paths::temporaryDirectory() + "/pac-XXXXXX";
  // mkstemp replaces the XXXXXX in `path` with the name it actually created.
  const int fd = mkstemp(path.data());
  if (fd < 0) return fail(error, "Cannot write the proxy script for its helper");
  size_t written = 0;
  while (written < script.size()) {
    const ssize_t w = write(fd, script.data() + written, script.size() - written);
    if (w <= 0) break;
    written += size_t(w);
  }
  close(fd);
  // Declared after the file is created, so the file is unlinked on every return from here on,
  // including after the helper has finished.
  struct Remove {
    std::string p;
    ~Remove() { unlink(p.c_str()); }
  } remove{path};
  if (written != script.size()) return fail(error, "Cannot write the proxy script for its helper");

  int out[2];
  // O_CLOEXEC keeps the pipe from leaking into other children. The dup2 onto descriptor 1 gives
  // the helper a copy without that flag.
  if (pipe2(out, O_CLOEXEC) != 0) return fail(error, "Cannot start the proxy script helper");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The helper's standard input is /dev/null.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string a0 = helper, a1 = path, a2 = url, a3 = host;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  // The helper learns who started it, so that it can tell whether that one ended before it
  // could ask to end with it.
  std::vector<std::string> environment;
  // An inherited parent variable is dropped and this process's own pid is added.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "TOLVA_PAC_PARENT=", 17) != 0) environment.emplace_back(*e);
  environment.push_back("TOLVA_PAC_PARENT=" + std::to_string(getpid()));
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end, so a read returns 0 once the helper exits.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return fail(error, "Cannot start the proxy script helper");
  }

  std::string answer;
  bool timedOut = false, tooLarge = false;
  // A timeout of zero or less means 10 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 10);
  for (;;) {
    // The program is ending: its work off the main thread is to end within moments.
    if (BackgroundWork::stopping()) {
      timedOut = true;
      break;
    }
    if (residentBytes(pid) > kMaximumHelperResidentBytes) {
      tooLarge = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // Waits at most 10 ms, so memory and shutdown are checked again even while the helper writes
    // nothing.
    const int r = poll(&p, 1, int(std::min<long long>(left.count(), kMemoryCheckMilliseconds)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output is kept only while below 64 KiB, so it can exceed that by at most one 4096-byte
    // chunk. Later output is still read and dropped, which keeps the helper from blocking on a
    // full pipe.
    if (answer.size() < 65536) answer.append(buffer, size_t(n));
  }
  close(out[0]);
  // The helper is killed only when this side gave up. waitpid then reaps it in every case,
  // retrying when interrupted.
  if (timedOut || tooLarge) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return fail(error, "The proxy script took too long");
  if (tooLarge) return fail(error, "The proxy script took too much memory");
  // A helper that was killed or exited non-zero counts as a failure. Otherwise trailing CR and LF
  // bytes are stripped, so "DIRECT\r\n" becomes "DIRECT".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(error, "The proxy script failed");
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

}  // namespace kit
