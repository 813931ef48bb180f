// The request engine's class-wide state: the shared object with its locks, queue and errors, the
// one network thread, and this process's folder of the engine's temporary files.

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>

#include "http/HttpRequest.h"
#include "http/HttpRequestShared.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/OperationQueue.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/RunLoopSource.h"
#include "kit/foundation/Thread.h"
#include "kit/security/UUID.h"

namespace tolva {

using kit::Error;
using kit::Ref;
using kit::RunLoop;

// ---- Class-wide state

HttpRequestShared& HttpRequestShared::get() {
  static HttpRequestShared* shared = new HttpRequestShared();
  return *shared;
}

HttpRequestShared::HttpRequestShared() {
  queue = kit::make<kit::OperationQueue>();
  queue->setMaxConcurrentOperationCount(4);
  queue->setName("HttpRequest");
  persistentConnectionsPool = kit::MutableArray::array();
  auto shared = [](long code, const char* text) {
    return Error::errorWithDescription(kHttpRequestErrorDomain, code, text);
  };
  requestTimedOutError = shared(kRequestTimedOutErrorType, "The request timed out");
  authenticationError = shared(kAuthenticationErrorType, "Authentication needed");
  requestCancelledError = shared(kRequestCancelledErrorType, "The request was cancelled");
  unableToCreateRequestError = shared(kUnableToCreateRequestErrorType, "Unable to create request (bad url?)");
  tooMuchRedirectionError =
      shared(kTooMuchRedirectionErrorType, "The request failed because it redirected too many times");
}

void HttpRequestShared::removeConnectionRecord(const kit::Object* record) {
  const size_t i = persistentConnectionsPool->indexOfObjectIdenticalTo(record);
  if (i != kit::Array::kNotFound) persistentConnectionsPool->removeObjectAtIndex(i);
}

namespace {

std::mutex& temporaryMutex() {
  static std::mutex mutex;
  return mutex;
}

// A random (version 4) identifier from the system's generator: the network thread never
// touches the TLS library's per-thread random state for a file name. Under temporaryMutex.
std::string uniqueName() {
  static std::random_device device;
  kit::UUID::Bytes bytes;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint32_t v = device();
    std::memcpy(bytes.data() + i, &v, 4);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  return kit::UUID(bytes).string();
}

constexpr const char* kProcessFolderPrefix = "requests-";
constexpr const char* kProcessLockName = ".lock";

// Removes the folders of the engine's files that processes which ended without cleaning up (a
// kill, a crash) left behind: a folder whose lock nobody holds. A folder still being made (no
// lock file yet) is left alone unless it is old.
void sweepEndedProcessFolders(const std::string& root, const std::string& mine) {
  auto names = kit::FileManager::contentsOfDirectory(root);
  if (!names) return;
  for (const std::string& name : *names) {
    if (name.rfind(kProcessFolderPrefix, 0) != 0) continue;
    const std::string folder = root + "/" + name;
    if (folder == mine) continue;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const int fd = ::open((folder + "/" + kProcessLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool ended = false;
    if (fd >= 0) {
      ended = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      ::close(fd);
    } else {
      ended = errno == ENOENT && ::time(nullptr) - st.st_mtime > 3600;
    }
    if (ended) kit::FileManager::removeItem(folder);
  }
}

// This process's folder of the engine's files under the temporary folder, made (and the
// folders of ended processes swept) on first use. It stays locked while the process lives.
std::string processFolder() {
  static std::map<std::string, std::string> folders;  // by temporary folder; under temporaryMutex
  const std::string root = kit::Paths::temporaryDirectory();
  if (auto it = folders.find(root); it != folders.end() && kit::FileManager::isDirectory(it->second)) {
    return it->second;
  }
  std::string folder = root + "/" + kProcessFolderPrefix + uniqueName();
  const int fd = ::mkdir(folder.c_str(), 0700) == 0
                     ? ::open((folder + "/" + kProcessLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)
                     : -1;
  // The lock lives as long as the process (the descriptor is never closed).
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    return root;
  }
  folders[root] = folder;
  sweepEndedProcessFolders(root, folder);
  return folder;
}

}  // namespace

std::string HttpRequestShared::temporaryPath() {
  std::lock_guard<std::mutex> g(temporaryMutex());
  return processFolder() + "/" + uniqueName();
}

kit::OperationQueue* HttpRequest::sharedQueue() { return HttpRequestShared::get().queue.get(); }

kit::Thread* HttpRequest::threadForRequest(HttpRequest*) {
  HttpRequestShared& s = HttpRequestShared::get();
  std::lock_guard<std::mutex> g(s.threadMutex);
  if (!s.networkThread) {
    s.networkThread = kit::make<kit::Thread>(
        [] {
          HttpRequestShared& shared = HttpRequestShared::get();
          // A source that never fires keeps the loop waiting when no stream is scheduled.
          Ref<kit::RunLoopSource> idle = kit::make<kit::RunLoopSource>();
          RunLoop& loop = RunLoop::current();
          loop.addSource(idle, RunLoop::kDefaultMode);
          while (!shared.networkThreadStopping.load()) {
            // Requests catch their own failures; anything else that throws here (a stream or
            // timer of no request) is dropped rather than allowed to end the process.
            try {
              loop.runMode(RunLoop::kDefaultMode, RunLoop::kDistantFuture);
            } catch (...) {
            }
          }
          loop.removeSource(idle, RunLoop::kDefaultMode);
          // The TLS library's per-thread state goes now, not at some point after the process
          // stopped waiting for this thread.
          OPENSSL_thread_stop();
          std::lock_guard<std::mutex> g(shared.threadMutex);
          shared.networkThreadEnded = true;
          shared.networkThreadEnd.notify_all();
        },
        "HttpRequest");
    s.networkThread->start();
    // The thread runs for the life of the process; at exit it is let go before the statics it
    // uses are destroyed, and before the TLS library cleans up (its own exit handler, set up
    // by initialising it first, runs after this one).
    OPENSSL_init_crypto(0, nullptr);
    std::atexit([] {
      HttpRequestShared& shared = HttpRequestShared::get();
      shared.networkThreadStopping.store(true);
      Ref<kit::Thread> thread;
      {
        std::lock_guard<std::mutex> g(shared.threadMutex);
        thread = shared.networkThread;
      }
      if (!thread || !thread->perform([] { RunLoop::current().stop(); })) return;
      std::unique_lock<std::mutex> g(shared.threadMutex);
      shared.networkThreadEnd.wait_for(g, std::chrono::seconds(2), [&] { return shared.networkThreadEnded; });
    });
  }
  return s.networkThread.get();
}

double HttpRequest::defaultTimeOutSeconds() { return HttpRequestShared::get().defaultTimeOutSeconds.load(); }
void HttpRequest::setDefaultTimeOutSeconds(double seconds) {
  HttpRequestShared::get().defaultTimeOutSeconds.store(seconds);
}

Ref<HttpCacheDelegate> HttpRequest::defaultCache() {
  HttpRequestShared& s = HttpRequestShared::get();
  std::lock_guard<std::mutex> g(s.defaultCacheMutex);
  return s.defaultCache;
}

void HttpRequest::setDefaultCache(Ref<HttpCacheDelegate> cache) {
  HttpRequestShared& s = HttpRequestShared::get();
  std::lock_guard<std::mutex> g(s.defaultCacheMutex);
  s.defaultCache = std::move(cache);
}

// Nothing here suspends the process in the background, so there are no background tasks.
bool HttpRequest::isMultitaskingSupported() { return false; }

}  // namespace tolva
