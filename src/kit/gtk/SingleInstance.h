#pragma once
// One running program per data folder. Two programs writing the same
// settings file lose each other's changes (each saves the whole file), so a
// second start on a folder in use never becomes a second writer: it hands its
// URL to the program already running there and leaves, or, where that cannot
// be done (no session bus, or the first one runs without a window), it says
// so and leaves.
//
// Two parts: a lock file in the data folder, held for the life of the
// process, which is what keeps a second writer out in every case; and, for
// programs with a window, a GApplication whose id is derived from the data
// folder, through which a second start reaches the first over the session
// bus. Browsers on different data folders run side by side.
//
//   SingleInstance::Claim c = SingleInstance::claim(dataRoot, windowed, url);
//   if (c != Claim::Owner) return c == Claim::HandedOver ? 0 : 1;
//   ... launch ...
//   SingleInstance::serve([](const std::string& url) { ...open it... });

#include <functional>
#include <string>

namespace kit::gtk {

class SingleInstance {
 public:
  enum class Claim {
    Owner,       // this process owns the folder now
    HandedOver,  // another program runs there and took the URL (or was raised)
    InUse,       // another program runs there and cannot be reached; nothing done
    Failed,      // the folder cannot be locked (not writable); nothing done
  };

  // Takes the data folder for this process (created if missing). `windowed`:
  // this program shows a window, so it joins (or hands over through) the
  // session bus. `url`: what a second start hands over (empty: only raise).
  // Says on stderr why when the answer is not Owner or HandedOver.
  static Claim claim(const std::string& dataRoot, bool windowed, const std::string& url);

  // From here on, URLs handed over by later starts reach `openURL` (an empty
  // one: only raise the window), on the main loop. Those that came in before
  // are delivered now.
  static void serve(std::function<void(const std::string& url)> openURL);

  // The application id used on the session bus for a data folder.
  static std::string applicationId(const std::string& canonicalDataRoot);
};

}  // namespace kit::gtk
