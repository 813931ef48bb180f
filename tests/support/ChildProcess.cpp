#include "support/ChildProcess.h"

#include <spawn.h>
#include <unistd.h>

#include <string_view>

extern char** environ;

namespace tolvatest {

pid_t startSelfAsChild(const std::string& programName, const std::string& gtestFilter,
                       const std::vector<std::string>& extraEnvironment) {
  // A variable given here replaces the inherited one: the first of two is the one a child reads.
  auto overridden = [&](const char* entry) {
    const std::string_view name(entry, std::string_view(entry).find('='));
    for (const std::string& extra : extraEnvironment)
      if (extra.size() > name.size() && extra.compare(0, name.size(), name) == 0 && extra[name.size()] == '=') return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) env.emplace_back(*e);
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", name = programName, filter = "--gtest_filter=" + gtestFilter;
  char* argv[] = {name.data(), filter.data(), nullptr};
  // Spawned rather than forked: a forked child counts the parent's memory as its own until it
  // execs, which a child held to a memory bound must not be measured by.
  pid_t child = -1;
  if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return child;
}

}  // namespace tolvatest
