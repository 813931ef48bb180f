// The data folder's lock as a start takes it: what another program or person
// left at its place is never written through, what it holds never reaches the
// terminal as it is, and a start with a window waits only for a holder that
// says it is quitting.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/gtk/SingleInstance.h"
#include "support/TempHome.h"

namespace {

namespace fs = std::filesystem;
using kit::gtk::SingleInstance;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

SingleInstance::Claim claim(const std::string& root) {
  std::vector<std::string> none;
  return SingleInstance::claim(root, false, none);
}

TEST(SingleInstanceTest, ALinkAtTheLocksPlaceIsNeverFollowed) {
  tolvatest::TempHome home;
  const std::string root = home.path() + "/data";
  fs::create_directories(root);
  // A link to a file of the person's: left whole, and the start refused.
  std::ofstream(home.path() + "/victim") << "precious";
  fs::create_symlink(home.path() + "/victim", root + "/.lock");
  testing::internal::CaptureStderr();
  EXPECT_EQ(claim(root), SingleInstance::Claim::Failed);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(".lock"), std::string::npos);
  EXPECT_EQ(slurp(home.path() + "/victim"), "precious");

  // A link to nowhere: nothing is made where it points.
  fs::remove(root + "/.lock");
  fs::create_symlink(home.path() + "/made", root + "/.lock");
  testing::internal::CaptureStderr();
  EXPECT_EQ(claim(root), SingleInstance::Claim::Failed);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(home.path() + "/made"));
}

TEST(SingleInstanceTest, TheHolderIsNamedByANumberOnly) {
  tolvatest::TempHome home;
  const std::string root = home.path() + "/data";
  fs::create_directories(root);
  // Held by something that wrote an escape sequence into the lock.
  std::ofstream(root + "/.lock") << "\x1b]0;owned\x07\x1b[2J";
  const int held = ::open((root + "/.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(claim(root), SingleInstance::Claim::InUse);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  EXPECT_NE(said.find("another process"), std::string::npos) << said;

  // A number is shown as the holder.
  std::ofstream(root + "/.lock") << "4242\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(claim(root), SingleInstance::Claim::InUse);
  said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("process 4242"), std::string::npos) << said;
  ::close(held);
}

// A browser on its way out has given up its bus name but still holds the
// folder: the start that takes the name waits for it and becomes the browser.
// (A holder not marked so, a run without a window, is refused at once; the
// program's launch tests show that.)
TEST(SingleInstanceTest, AWindowedStartWaitsForAHolderThatIsQuittingAndTakesOver) {
  FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  ASSERT_NE(p, nullptr);
  char address[512] = {}, pid[32] = {};
  const bool started = std::fgets(address, sizeof address, p) && std::fgets(pid, sizeof pid, p);
  ::pclose(p);
  if (!started) GTEST_SKIP() << "no dbus-daemon";
  std::string bus = address;
  bus.erase(bus.find_last_not_of('\n') + 1);
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string previous = before ? before : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

  tolvatest::TempHome home;
  const std::string root = home.path() + "/data";
  fs::create_directories(root);
  std::ofstream(root + "/.lock") << "4242\nquitting\n";
  const int held = ::open((root + "/.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // What the start says goes to a file as it says it, and the holder leaves only once the
  // start says it waits for it.
  const std::string said = home.path() + "/said";
  std::fflush(stdout);
  const int terminal = ::dup(STDOUT_FILENO);
  const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_TRUE(terminal >= 0 && out >= 0);
  ::dup2(out, STDOUT_FILENO);
  ::close(out);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::atomic<bool> claimed{false};
  std::thread leaving([&] {
    while (!claimed && slurp(said).find("waiting for the browser that is quitting") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(held);
  });
  std::vector<std::string> urls{"http://127.0.0.1:9/"};
  EXPECT_EQ(SingleInstance::claim(root, true, urls), SingleInstance::Claim::Owner);
  claimed = true;
  leaving.join();
  ::dup2(terminal, STDOUT_FILENO);
  ::close(terminal);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  EXPECT_NE(slurp(said).find("waiting for the browser that is quitting"), std::string::npos) << slurp(said);
  EXPECT_EQ(urls.size(), 1u);
  // Quitting in turn, it marks the lock so before the name goes.
  SingleInstance::stopServing();
  EXPECT_EQ(slurp(root + "/.lock"), std::to_string(::getpid()) + "\nquitting\n");
  ::kill(std::atoi(pid), SIGTERM);
  if (before) ::setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
