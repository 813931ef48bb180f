#include "kit/gtk/SingleInstance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kit::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockName = ".lock";
constexpr const char* kOpenAction = "open-url";

GApplication* gApp = nullptr;
std::function<void(const std::string&)> gHandler;
std::vector<std::string> gPending;
int gLockFd = -1;

void deliver(const std::string& url) {
  if (gHandler)
    gHandler(url);
  else
    gPending.push_back(url);
}

void onOpenAction(GSimpleAction*, GVariant* parameter, gpointer) {
  deliver(parameter ? g_variant_get_string(parameter, nullptr) : "");
}

void onActivate(GApplication*, gpointer) { deliver(""); }

// Joins the session bus under the folder's id. Answers true when another
// program already holds that id (the application is then a remote one).
bool registerOnBus(const std::string& id) {
  gApp = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // The action is there before the name is taken, so that a second start that
  // comes during our own start-up finds it; what it hands over waits for serve().
  GSimpleAction* open = g_simple_action_new(kOpenAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(open, "activate", G_CALLBACK(onOpenAction), nullptr);
  g_action_map_add_action(G_ACTION_MAP(gApp), G_ACTION(open));
  g_object_unref(open);
  g_signal_connect(gApp, "activate", G_CALLBACK(onActivate), nullptr);
  GError* error = nullptr;
  if (!g_application_register(gApp, nullptr, &error)) {
    // Not fatal: the lock still keeps a second writer out.
    std::fprintf(stderr, "tolva: cannot join the session bus: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
    return false;
  }
  return g_application_get_is_remote(gApp);
}

void handOver(const std::string& url) {
  if (url.empty())
    g_application_activate(gApp);
  else
    g_action_group_activate_action(G_ACTION_GROUP(gApp), kOpenAction, g_variant_new_string(url.c_str()));
  if (GDBusConnection* bus = g_application_get_dbus_connection(gApp))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

std::string holderOf(int fd) {
  char buf[32] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  std::string pid = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  return pid.empty() ? "another process" : "process " + pid;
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

SingleInstance::Claim SingleInstance::claim(const std::string& dataRoot, bool windowed, const std::string& url) {
  std::error_code ec;
  fs::create_directories(dataRoot, ec);
  fs::path root = fs::canonical(dataRoot, ec);
  if (ec) {
    std::fprintf(stderr, "tolva: cannot use the data folder %s: %s\n", dataRoot.c_str(), ec.message().c_str());
    return Claim::Failed;
  }
  if (windowed && registerOnBus(applicationId(root.string()))) {
    handOver(url);
    std::printf("Tolva: %s handed to the browser already running on %s\n", url.empty() ? "nothing" : url.c_str(),
                root.c_str());
    return Claim::HandedOver;
  }
  const std::string lockPath = (root / kLockName).string();
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(("tolva: cannot lock the data folder: " + lockPath).c_str());
    return Claim::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr,
                 "tolva: the data folder %s is in use by another Tolva (%s)%s; nothing was opened or changed here\n",
                 root.c_str(), holderOf(fd).c_str(),
                 windowed ? ", which cannot be reached without a session bus" : "");
    ::close(fd);
    return Claim::InUse;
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
  std::vector<std::string> pending;
  pending.swap(gPending);
  for (const std::string& url : pending) deliver(url);
}

}  // namespace kit::gtk
