/*
 * Answers whether a port is on a fixed sorted list, and whether an http or https URL names one of
 * those ports. The lookup is a binary search, and the static_assert keeps the list sorted at
 * compile time.
 */
#include "kit/net/RestrictedPorts.h"

#include <algorithm>
#include <iterator>

namespace kit {

namespace {

// Sorted, for the binary search.
constexpr long kPorts[] = {
    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,  53,
    69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119, 123,
    135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531, 532,
    540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
    4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
static_assert(std::is_sorted(std::begin(kPorts), std::end(kPorts)));

}  // namespace

bool RestrictedPorts::contains(long port) noexcept { return std::binary_search(std::begin(kPorts), std::end(kPorts), port); }

bool RestrictedPorts::refuses(const URL& url) noexcept {
  if (!url.schemeIs("http") && !url.schemeIs("https")) return false;
  const std::optional<int> port = url.port();
  // A URL with no explicit port is not refused here.
  return port && contains(*port);
}

}  // namespace kit
