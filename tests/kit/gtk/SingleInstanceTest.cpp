// The data folder's lock as a start without a window takes it: what another
// program or person left at its place is never written through, and what it
// holds never reaches the terminal as it is.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

}  // namespace
