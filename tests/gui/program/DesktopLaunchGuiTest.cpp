// The real program started as the desktop starts it: twice on one data
// folder (a link clicked in another program while the browser runs), with and
// without a session bus, and installed, through the desktop's URL hand-over.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "kit/gtk/SingleInstance.h"
#include "support/TempHome.h"
#include "support/TestHTTPServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolvatest::TestResponse;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool waitFor(const std::function<bool()>& predicate, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!predicate()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class DesktopLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = home_.path();
    server_.route("GET", "/a.html", TestResponse::html("<title>First</title>first"));
    server_.route("GET", "/b.html", TestResponse::html("<title>Second</title>second"));
    server_.route("GET", "/page.html", TestResponse::html("<title>Handed</title>handed"));
    // The first start opens the test's page alone, never the real home page.
    fs::create_directories(root_ + "/data");
    std::ofstream(root_ + "/data/Preferences.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>homepage</key><string>"
        << server_.url("/a.html") << "</string><key>opt_save_sessions</key><false/></dict></plist>";
    // No bus unless the test starts one: an address nobody listens on.
    env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + root_ + "/no-bus";
  }

  void TearDown() override {
    for (pid_t pid : started_)
      if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
  }

  // A session bus of the test's own.
  void startBus() {
    FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    ASSERT_NE(p, nullptr);
    char address[512] = {}, pid[32] = {};
    ASSERT_TRUE(std::fgets(address, sizeof address, p) && std::fgets(pid, sizeof pid, p));
    ::pclose(p);
    std::string a = address;
    a.erase(a.find_last_not_of("\n") + 1);
    env_["DBUS_SESSION_BUS_ADDRESS"] = a;
    busPid_ = std::atoi(pid);
  }

  pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TOLVA_HOME", root_.c_str(), 1);
      for (auto& [k, v] : env_) ::setenv(k.c_str(), v.c_str(), 1);
      std::FILE* out = std::fopen((root_ + "/" + log).c_str(), "w");
      if (out) {
        ::dup2(fileno(out), STDOUT_FILENO);
        ::dup2(fileno(out), STDERR_FILENO);
      }
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    started_.push_back(pid);
    return pid;
  }

  // The exit status, or nothing when the process is still running after `seconds`.
  std::optional<int> exitOf(pid_t pid, double seconds) {
    std::optional<int> status;
    waitFor([&] {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) != pid) return false;
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      std::erase(started_, pid);
      return true;
    }, seconds);
    return status;
  }

  std::string log(const std::string& name) { return slurp(root_ + "/" + name); }

  // The browser with its window, on the data folder, showing the first page.
  pid_t startBrowser(const std::string& program = TOLVA_BINARY) {
    pid_t pid = spawn({program}, "first.log");
    EXPECT_TRUE(waitFor([&] { return log("first.log").find("start-up complete") != std::string::npos; }, 90))
        << log("first.log");
    EXPECT_TRUE(waitFor([&] { return !server_.requestsFor("/a.html").empty(); }, 30));
    return pid;
  }

  // Ends the browser as a logout does; what it kept is in its settings file.
  std::string endBrowser(pid_t pid) {
    ::kill(pid, SIGTERM);
    EXPECT_EQ(exitOf(pid, 30), 0) << log("first.log");
    return slurp(root_ + "/data/Preferences.plist");
  }

  tolvatest::TempHome home_;
  tolvatest::TestHTTPServer server_;
  std::string root_;
  std::map<std::string, std::string> env_;
  std::vector<pid_t> started_;
  pid_t busPid_ = -1;
};

TEST_F(DesktopLaunchTest, ASecondStartHandsItsURLToTheRunningBrowserOverTheSessionBus) {
  startBus();
  pid_t first = startBrowser();

  auto begun = Clock::now();
  pid_t second = spawn({TOLVA_BINARY, server_.url("/b.html"), server_.url("/page.html")}, "second.log");
  EXPECT_EQ(exitOf(second, 5), 0) << log("second.log");
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(5));
  // The running browser opens each, in a tab of its own.
  EXPECT_TRUE(waitFor([&] { return !server_.requestsFor("/b.html").empty(); }, 30)) << log("first.log");
  EXPECT_TRUE(waitFor([&] { return !server_.requestsFor("/page.html").empty(); }, 30)) << log("first.log");

  // 30 MB of URL handed over (more than a command line holds, so straight over the bus): refused,
  // and the browser still takes the next one.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      env_["DBUS_SESSION_BUS_ADDRESS"].c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  const std::string huge = server_.url("/b.html?") + std::string(30 << 20, 'a');
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, kit::gtk::SingleInstance::applicationId(fs::canonical(root_ + "/data").string()).c_str(),
      "/org/tolva/Browser", "org.tolva.Browser", "Open", g_variant_new("(s)", huge.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 60000, nullptr, &error);
  EXPECT_EQ(answer, nullptr) << "a 30 MB URL was taken";
  if (answer) g_variant_unref(answer);
  g_clear_error(&error);
  g_object_unref(bus);
  EXPECT_TRUE(waitFor([&] { return log("first.log").find("refused a URL of") != std::string::npos; }, 10))
      << log("first.log");
  pid_t third = spawn({TOLVA_BINARY, server_.url("/a.html?again")}, "third.log");
  EXPECT_EQ(exitOf(third, 10), 0) << log("third.log");
  EXPECT_TRUE(waitFor([&] { return server_.requestsFor("/a.html").back().query == "again"; }, 30)) << log("first.log");

  // A run without a window cannot take a URL: it is refused, and writes nothing.
  pid_t headless = spawn({TOLVA_BINARY, "--headless", server_.url("/b.html")}, "headless.log");
  EXPECT_EQ(exitOf(headless, 10), 1) << log("headless.log");
  EXPECT_NE(log("headless.log").find("in use"), std::string::npos) << log("headless.log");

  // Both pages are in the one settings file.
  std::string kept = endBrowser(first);
  EXPECT_NE(kept.find(server_.url("/a.html")), std::string::npos) << kept;
  EXPECT_NE(kept.find(server_.url("/b.html")), std::string::npos) << kept;
  EXPECT_NE(kept.find(server_.url("/page.html")), std::string::npos) << kept;

  // The other way round: a run without a window holds the folder (its page still loading). A
  // start with a window cannot hand over to it and says so at once, not after waiting as for a
  // browser on its way out.
  server_.route("GET", "/slow.html", TestResponse::html("slow").stallAfterBody(0, TestResponse::untilStop));
  spawn({TOLVA_BINARY, "--headless", server_.url("/slow.html")}, "holder.log");
  ASSERT_TRUE(waitFor([&] { return !server_.requestsFor("/slow.html").empty(); }, 60)) << log("holder.log");
  pid_t windowed = spawn({TOLVA_BINARY, server_.url("/b.html?late")}, "late.log");
  EXPECT_EQ(exitOf(windowed, 8), 1) << log("late.log");
  EXPECT_NE(log("late.log").find("in use by another Tolva"), std::string::npos) << log("late.log");
}

TEST_F(DesktopLaunchTest, WithoutASessionBusASecondStartIsRefusedAndChangesNothing) {
  pid_t first = startBrowser();
  pid_t second = spawn({TOLVA_BINARY, server_.url("/b.html")}, "second.log");
  EXPECT_EQ(exitOf(second, 10), 1) << log("second.log");
  EXPECT_NE(log("second.log").find("in use"), std::string::npos) << log("second.log");
  EXPECT_TRUE(server_.requestsFor("/b.html").empty());

  std::string kept = endBrowser(first);
  EXPECT_NE(kept.find(server_.url("/a.html")), std::string::npos) << kept;
  // A data folder given up is free again.
  pid_t again = spawn({TOLVA_BINARY, "--headless"}, "again.log");
  EXPECT_EQ(exitOf(again, 60), 0) << log("again.log");
}

// A page keeping the browser in a synchronous wait for its script (a page
// busy for seconds right after it loads): a URL handed over meanwhile opens once
// the wait is over, and its tab's scripts run, none refused.
TEST_F(DesktopLaunchTest, AURLHandedOverDuringAScriptsWaitOpensAfterIt) {
  server_.route("GET", "/busy.html",
                TestResponse::html("<title>Busy</title><script>addEventListener('load', () => setTimeout(() => {"
                                   " const t = Date.now(); while (Date.now() - t < 3000) {} }, 0));</script>busy"));
  startBus();
  pid_t first = spawn({TOLVA_BINARY, server_.url("/busy.html")}, "first.log");
  ASSERT_TRUE(waitFor([&] { return !server_.requestsFor("/busy.html").empty(); }, 90)) << log("first.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the browser waits on the page now

  pid_t second = spawn({TOLVA_BINARY, server_.url("/b.html")}, "second.log");
  EXPECT_EQ(exitOf(second, 10), 0) << log("second.log");
  EXPECT_TRUE(waitFor([&] { return !server_.requestsFor("/b.html").empty(); }, 30)) << log("first.log");
  waitFor([] { return false; }, 1);
  EXPECT_EQ(log("first.log").find("while another one waits"), std::string::npos) << log("first.log");
  endBrowser(first);
}

// URLs handed over by starts that come while the browser quits: each is either
// taken by the quitting browser (and kept with its tabs) or opened by the start
// that then becomes the browser; none is lost.
TEST_F(DesktopLaunchTest, NoURLHandedOverWhileTheBrowserQuitsIsLost) {
  std::ofstream(root_ + "/data/Preferences.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>homepage</key><string>"
      << server_.url("/a.html") << "</string><key>opt_save_sessions</key><true/></dict></plist>";
  startBus();
  pid_t first = spawn({TOLVA_BINARY}, "first.log");
  ASSERT_TRUE(waitFor([&] { return log("first.log").find("start-up complete") != std::string::npos; }, 90));

  ::kill(first, SIGTERM);
  std::vector<std::pair<pid_t, std::string>> seconds;
  for (int i = 0; i < 6; ++i) {
    const std::string path = "/late" + std::to_string(i) + ".html";
    server_.route("GET", path, TestResponse::html("late"));
    const std::string name = "second" + std::to_string(i) + ".log";
    seconds.emplace_back(spawn({TOLVA_BINARY, server_.url(path)}, name), name);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_EQ(exitOf(first, 30), 0) << log("first.log");
  // One of them is the browser now; the others hand over to it and leave.
  std::map<pid_t, int> ended;
  waitFor([&] {
    for (auto& [pid, name] : seconds)
      if (!ended.count(pid))
        if (std::optional<int> status = exitOf(pid, 0)) ended[pid] = *status;
    return ended.size() >= seconds.size() - 1;
  }, 30);
  pid_t browser = -1;
  for (auto& [pid, name] : seconds) {
    if (!ended.count(pid))
      browser = pid;
    else
      EXPECT_EQ(ended[pid], 0) << log(name);
  }
  ASSERT_EQ(ended.size(), seconds.size() - 1) << "not one browser on the data folder";
  std::string browserLog;
  for (auto& [pid, name] : seconds)
    if (pid == browser) browserLog = name;
  EXPECT_TRUE(waitFor([&] { return log(browserLog).find("start-up complete") != std::string::npos; }, 90));
  ::kill(browser, SIGTERM);
  EXPECT_EQ(exitOf(browser, 30), 0) << log(browserLog);
  const std::string kept = slurp(root_ + "/data/Preferences.plist");
  for (int i = 0; i < 6; ++i)
    EXPECT_NE(kept.find(server_.url("/late" + std::to_string(i) + ".html")), std::string::npos) << i << kept;
}

// Installed under a prefix of the test's own, the desktop hands a "tolp" link
// (as another program's click would) to the installed program, which passes
// it to the browser already running.
TEST_F(DesktopLaunchTest, InstalledALinkOpenedThroughTheDesktopReachesTheRunningWindow) {
  const std::string prefix = root_ + "/prefix";
  const std::string install =
      "'" TOLVA_CMAKE "' --install '" TOLVA_BUILD_DIR "' --prefix '" + prefix + "' > '" + root_ + "/install.log' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << log("install.log");
  const std::string entry = prefix + "/share/applications/tolva.desktop";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_TRUE(fs::exists(prefix + "/share/icons/hicolor/scalable/apps/tolva.svg"));
  EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0);
  // The program is named by its full path: the prefix is not on PATH. No local files are
  // claimed (a file URL handed over is not opened).
  const std::string declared = slurp(entry);
  EXPECT_NE(declared.find("Exec=\"" + prefix + "/bin/tolva\" %U\n"), std::string::npos) << declared;
  EXPECT_EQ(declared.find("text/html"), std::string::npos) << declared;

  fs::create_directories(root_ + "/config");
  std::ofstream(root_ + "/config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/tolp=tolva.desktop\n";
  env_["XDG_CONFIG_HOME"] = root_ + "/config";
  env_["XDG_DATA_HOME"] = root_ + "/xdg-data";
  env_["XDG_DATA_DIRS"] = prefix + "/share:/usr/local/share:/usr/share";
  startBus();
  pid_t first = startBrowser(prefix + "/bin/tolva");

  const std::string hostPort = server_.origin().substr(std::string("http://").size());
  pid_t gio = spawn({"gio", "open", "tolp://" + hostPort + "/page.html"}, "gio.log");
  EXPECT_EQ(exitOf(gio, 10), 0) << log("gio.log");
  EXPECT_TRUE(waitFor([&] { return !server_.requestsFor("/page.html").empty(); }, 30)) << log("first.log");

  std::string kept = endBrowser(first);
  EXPECT_NE(kept.find(server_.url("/page.html")), std::string::npos) << kept;
}

}  // namespace
