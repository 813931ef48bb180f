#pragma once
// One running program per data folder. Two programs writing the same
// settings file lose each other's changes (each saves the whole file), so a
// second start on a folder in use never becomes a second writer: it hands its
// URLs to the program already running there and leaves, or, where that cannot
// be done (no session bus, or the first one runs without a window), it says
// so and leaves.
//
// Two parts: a lock file in the data folder, held for the life of the
// process, which is what keeps a second writer out in every case; and, for
// programs with a window, a name on the session bus derived from the data
// folder, under which the first program answers each URL handed to it. Only
// that answer counts as handed over: a program that is quitting marks the lock
// file so, gives up the name and then refuses what still reaches it, and a
// second start that gets no answer waits for the folder to be free and becomes
// the browser itself. A holder the lock does not mark as quitting (a run
// without a window) is not waited for: the second start says the folder is in
// use at once. Browsers on different data folders run side by side.
//
//   SingleInstance::Claim c = SingleInstance::claim(dataRoot, windowed, urls);
//   if (c != Claim::Owner) return c == Claim::HandedOver ? 0 : 1;
//   ... launch ...
//   SingleInstance::serve([](const std::string& url) { ...open it... });
//   Backend::run();
//   SingleInstance::stopServing();
//   ... save and quit ...

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kit::gtk {

class SingleInstance {
 public:
  enum class Claim {
    Owner,       // this process owns the folder now
    HandedOver,  // another program runs there and took the URLs (or was raised)
    InUse,       // another program runs there and cannot be reached; nothing done
    Failed,      // the folder cannot be locked (not writable), or a URL was refused; nothing done
  };

  // Longer URLs are refused by both sides of a hand-over.
  static constexpr size_t kMaxURLLength = size_t{2} << 20;

  // Takes the data folder for this process (created if missing). `windowed`:
  // this program shows a window, so it joins (or hands over through) the
  // session bus. `urls`: what a second start hands over (none: only raise);
  // when the answer is Owner, those a browser that was quitting took before
  // it went are gone from it. Says on stderr why when the answer is not Owner
  // or HandedOver.
  static Claim claim(const std::string& dataRoot, bool windowed, std::vector<std::string>& urls);

  // From here on, URLs handed over by later starts reach `openURL` (an empty
  // one: only raise the window) from the main loop, between other work, in the
  // order they came. Those that came in before are delivered then too.
  static void serve(std::function<void(const std::string& url)> openURL);
  // The program is quitting: the bus name is given up, URLs already taken are
  // delivered now, and any that still arrive are refused (their sender then
  // starts the browser itself).
  static void stopServing();

  // The name used on the session bus for a data folder.
  static std::string applicationId(const std::string& canonicalDataRoot);
};

}  // namespace kit::gtk
