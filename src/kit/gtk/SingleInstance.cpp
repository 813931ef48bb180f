#include "kit/gtk/SingleInstance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/gtk/MainContextHost.h"

namespace kit::gtk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kLockName = ".lock";
constexpr const char* kObjectPath = "/org/tolva/Browser";
constexpr const char* kInterface = "org.tolva.Browser";
constexpr const char* kQuittingError = "org.tolva.Browser.Error.Quitting";
constexpr const char* kTooLongError = "org.tolva.Browser.Error.TooLong";
constexpr const char* kIntrospection =
    "<node><interface name='org.tolva.Browser'>"
    "<method name='Open'><arg type='s' name='url' direction='in'/></method>"
    "</interface></node>";
// A browser that is quitting leaves within these; a second start waits that long for it.
constexpr auto kQuitWait = std::chrono::seconds(15);
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// DBus's answers to RequestName, and its flag not to wait in line for a name.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;

GDBusConnection* gBus = nullptr;
std::string gName;
bool gOwnsName = false;
bool gQuitting = false;
std::function<void(const std::string&)> gHandler;
std::deque<std::string> gTaken;
bool gFlushPosted = false;
int gLockFd = -1;

void deliverTaken() {
  gFlushPosted = false;
  while (gHandler && !gTaken.empty()) {
    std::string url = std::move(gTaken.front());
    gTaken.pop_front();
    gHandler(url);
  }
}

// Handed-over URLs run from the main loop between other work: never inside a
// script's synchronous wait or halfway through whatever the browser was doing.
void scheduleDelivery() {
  if (!gHandler || gFlushPosted || gTaken.empty()) return;
  gFlushPosted = true;
  MainContextHost::post(deliverTaken);
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Open") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  if (gQuitting) {
    g_dbus_method_invocation_return_dbus_error(invocation, kQuittingError, "the browser is quitting");
    return;
  }
  GVariant* arg = g_variant_get_child_value(parameters, 0);
  gsize length = 0;
  const gchar* url = g_variant_get_string(arg, &length);
  if (length > SingleInstance::kMaxURLLength) {
    std::fprintf(stderr, "tolva: refused a URL of %zu bytes handed over by another start (the limit is %zu)\n",
                 static_cast<size_t>(length), SingleInstance::kMaxURLLength);
    g_variant_unref(arg);
    g_dbus_method_invocation_return_dbus_error(invocation, kTooLongError, "the URL is too long");
    return;
  }
  gTaken.emplace_back(url, length);
  g_variant_unref(arg);
  scheduleDelivery();
  // The answer is what tells the sender that the URL is taken.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The session bus with the hand-over object on it (there before the name is
// taken, so that a second start during our own start-up finds it), or null.
GDBusConnection* joinBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    if (g_dbus_connection_register_object(bus, kObjectPath, node->interfaces[0], &vtable, nullptr, nullptr,
                                          &error) == 0)
      g_clear_object(&bus);
  }
  if (!bus) {
    // Not fatal: the lock still keeps a second writer out.
    std::fprintf(stderr, "tolva: cannot join the session bus: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
  }
  return bus;
}

// DBus's answer to asking for the name, or 0 when the bus gave none.
guint32 requestName() {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(gBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", gName.c_str(), kDoNotQueue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "tolva: cannot take a name on the session bus: %s\n", error ? error->message : "unknown");
    g_clear_error(&error);
    return 0;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer;
}

enum class HandOver { Taken, Refused, NoAnswer };

HandOver handOver(const std::string& url) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(gBus, gName.c_str(), kObjectPath, kInterface, "Open",
                                                g_variant_new("(s)", url.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return HandOver::Taken;
  }
  gchar* remote = g_dbus_error_get_remote_error(error);
  const bool refused = g_strcmp0(remote, kTooLongError) == 0;
  if (refused) std::fprintf(stderr, "tolva: the browser already running refused the URL: it is too long\n");
  g_free(remote);
  g_clear_error(&error);
  // Any other failure (quitting, gone before it answered) means the browser is going away.
  return refused ? HandOver::Refused : HandOver::NoAnswer;
}

// The lock file holds its holder's process number on the first line and, once
// the holder has given up the bus name on its way out, kQuittingMark after it.
constexpr std::string_view kQuittingMark = "quitting\n";

struct Holder {
  std::string name;  // a process number, nothing else
  bool quitting = false;
};

Holder holderOf(int fd) {
  char buf[40] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  const std::string text = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  const size_t eol = text.find('\n');
  std::string pid = text.substr(0, eol);
  while (!pid.empty() && pid.back() == ' ') pid.pop_back();
  const bool number = !pid.empty() && pid.size() <= 10 && pid.find_first_not_of("0123456789") == std::string::npos;
  return {number ? "process " + pid : "another process",
          eol != std::string::npos && std::string_view(text).substr(eol + 1) == kQuittingMark};
}

void releaseName() {
  if (!gBus || !gOwnsName) return;
  GVariant* reply = g_dbus_connection_call_sync(gBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", gName.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  gOwnsName = false;
}

// The lock file, never through a link planted in its place (which would have
// the start truncate whatever it points at), and only a regular file.
int openLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = EINVAL;
    }
  }
  if (fd < 0) {
    const int err = errno;
    std::fprintf(stderr, "tolva: cannot lock the data folder: %s %s; nothing was opened or changed here\n",
                 path.c_str(), err == ELOOP || err == EINVAL ? "is not a regular file" : std::strerror(err));
  }
  return fd;
}

}  // namespace

std::string SingleInstance::applicationId(const std::string& canonicalDataRoot) {
  // FNV-1a: stable across runs and builds, unlike std::hash.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : canonicalDataRoot) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string("org.tolva.browser.d") + hex;
}

SingleInstance::Claim SingleInstance::claim(const std::string& dataRoot, bool windowed,
                                            std::vector<std::string>& given) {
  std::error_code ec;
  fs::create_directories(dataRoot, ec);
  fs::path root = fs::canonical(dataRoot, ec);
  if (ec) {
    std::fprintf(stderr, "tolva: cannot use the data folder %s: %s\n", dataRoot.c_str(), ec.message().c_str());
    return Claim::Failed;
  }
  for (const std::string& url : given) {
    if (url.size() > kMaxURLLength) {
      std::fprintf(stderr, "tolva: refused a URL of %zu bytes (the limit is %zu)\n", url.size(), kMaxURLLength);
      return Claim::Failed;
    }
  }
  // Nothing given still raises the running browser.
  std::vector<std::string> urls = given.empty() ? std::vector<std::string>{""} : given;
  if (windowed && (gBus = joinBus())) {
    gName = applicationId(root.string());
    size_t handed = 0;
    const auto giveUp = Clock::now() + kQuitWait;
    for (;;) {
      const guint32 answer = requestName();
      if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
        gOwnsName = true;
        break;
      }
      if (answer == 0) break;
      HandOver result = HandOver::Taken;
      while (handed < urls.size() && (result = handOver(urls[handed])) == HandOver::Taken) ++handed;
      if (result == HandOver::Refused) return Claim::Failed;
      if (handed == urls.size()) {
        for (const std::string& url : given)
          std::printf("Tolva: %s handed to the browser already running on %s\n", url.c_str(), root.c_str());
        if (given.empty()) std::printf("Tolva: the browser already running on %s was raised\n", root.c_str());
        return Claim::HandedOver;
      }
      // The browser there is quitting: its name comes free, and then this start takes over.
      if (Clock::now() > giveUp) break;
      std::this_thread::sleep_for(kRetryPause);
    }
    // What the browser there took before it went is its own; the rest opens here.
    if (!given.empty()) given.erase(given.begin(), given.begin() + static_cast<long>(handed));
  }
  const std::string lockPath = (root / kLockName).string();
  int fd = openLock(lockPath);
  if (fd < 0) return Claim::Failed;
  // Holding the name, this start waits out a browser that gave the name up as it quits; a
  // holder that never had the name (a run without a window) is not waited for.
  const auto giveUp = Clock::now() + (gOwnsName ? kQuitWait : Clock::duration::zero());
  bool waited = false;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const Holder holder = holderOf(fd);
    if (!holder.quitting || Clock::now() >= giveUp) {
      std::fprintf(stderr,
                   "tolva: the data folder %s is in use by another Tolva (%s)%s; nothing was opened or changed here\n",
                   root.c_str(), holder.name.c_str(),
                   windowed && !gOwnsName ? ", which cannot be reached without a session bus" : "");
      ::close(fd);
      // A later start must not take this one for the browser there.
      releaseName();
      return Claim::InUse;
    }
    if (!waited) std::printf("Tolva: waiting for the browser that is quitting on %s\n", root.c_str());
    waited = true;
    std::this_thread::sleep_for(kRetryPause);
  }
  // Who holds it, for the message of a later start.
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // Only the message of a later start is poorer for it.
  }
  gLockFd = fd;
  return Claim::Owner;
}

void SingleInstance::serve(std::function<void(const std::string& url)> openURL) {
  gHandler = std::move(openURL);
  scheduleDelivery();
}

void SingleInstance::stopServing() {
  // The name first: from now on a second start finds nobody, waits for the
  // folder and opens its URL itself. The lock says so before the name goes, so
  // that start knows this holder is leaving and waits for it.
  if (gLockFd >= 0) {
    const std::string mark = std::to_string(::getpid()) + "\n" + std::string(kQuittingMark);
    if (::pwrite(gLockFd, mark.data(), mark.size(), 0) < 0) {
      // Then a later start says the folder is in use instead of waiting.
    }
  }
  releaseName();
  // What came before is the quitting browser's own: it opens (and is saved) now.
  deliverTaken();
  gQuitting = true;
}

}  // namespace kit::gtk
