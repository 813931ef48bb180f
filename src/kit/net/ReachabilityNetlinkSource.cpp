/*
 * Reads the kernel's main routing table over netlink and turns it into reachability flags for a
 * target. getFlags reads the table (or a table set for tests), and flagsForRoutes picks the route
 * that decides the flags. Scheduling opens a second netlink socket subscribed to link and route
 * changes and watches it on a run loop. Each wakeup reads the whole table again and calls back
 * only when the flags or the readability differ from the last report. A process-wide registry of
 * scheduled sources lets setLinkMetered post a recheck onto each source's own loop.
 */
#include "kit/net/ReachabilityNetlinkSource.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace kit {

namespace {

// Size of one recv; a route dump arrives as several such reads until NLMSG_DONE.
constexpr size_t kReceiveBuffer = 32 * 1024;

// What the desktop says of the network's cost; false until it says anything.
std::atomic<bool> gLinkMetered{false};

// The scheduled sources, which hear when the desktop's word changes.
std::mutex& scheduledMutex() {
  // Guards both the scheduled() registry and the table from setRoutesForTesting.
  static std::mutex m;
  return m;
}
std::vector<ReachabilityNetlinkSource*>& scheduled() {
  // Allocated and never destroyed, so it stays usable while other statics are torn down at exit.
  static auto* list = new std::vector<ReachabilityNetlinkSource*>();
  return *list;
}

// Names the kernel and udev give to mobile-broadband modems.
bool mobileInterface(const std::string& name) {
  // rfind at position 0 is a prefix test: "wwan0" and "rmnet_data1" match, "eth0" does not.
  for (const char* prefix : {"wwan", "wwp", "rmnet"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

int openNetlink(uint32_t groups) {
  // A nonzero group mask means a change subscription, which is made non-blocking so the run loop
  // callback can drain it; with no groups the socket only serves one blocking dump.
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | (groups ? SOCK_NONBLOCK : 0), NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool parseRoute(const nlmsghdr* h, ReachabilityNetlinkSource::Route* out) {
  if (h->nlmsg_type != RTM_NEWROUTE) return false;
  const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
  if (rt->rtm_family != AF_INET && rt->rtm_family != AF_INET6) return false;
  if (rt->rtm_type != RTN_UNICAST) return false;
  // rtm_table holds only 8 bits, so an RTA_TABLE attribute, when present, replaces it with the
  // full id.
  uint32_t table = rt->rtm_table;
  ReachabilityNetlinkSource::Route r;
  r.family = rt->rtm_family;
  r.prefixLength = rt->rtm_dst_len;
  r.linkDown = (rt->rtm_flags & RTNH_F_LINKDOWN) != 0;
  int oif = 0;
  int len = static_cast<int>(RTM_PAYLOAD(h));
  for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
    switch (a->rta_type) {
      case RTA_TABLE:
        if (RTA_PAYLOAD(a) >= sizeof(uint32_t)) std::memcpy(&table, RTA_DATA(a), sizeof(uint32_t));
        break;
      case RTA_DST:
        if (r.family == AF_INET && RTA_PAYLOAD(a) >= sizeof(in_addr_t)) {
          // Only IPv4 destinations are kept; an IPv6 route keeps destination 0, and only its
          // prefix length and flags are used.
          std::memcpy(&r.destination, RTA_DATA(a), sizeof(in_addr_t));
        }
        break;
      case RTA_GATEWAY:
      case RTA_VIA:
        r.hasGateway = true;
        break;
      case RTA_MULTIPATH:
        // Several next hops: treat as routed through gateways.
        r.hasGateway = true;
        break;
      case RTA_OIF:
        if (RTA_PAYLOAD(a) >= sizeof(int)) std::memcpy(&oif, RTA_DATA(a), sizeof(int));
        break;
      default:
        break;
    }
  }
  // Routes from every other table are dropped, including ones set up by policy routing.
  if (table != RT_TABLE_MAIN) return false;
  if (oif > 0) {
    char name[IF_NAMESIZE] = {0};
    // If the interface has gone since the message was made, the name stays empty and the route is
    // not treated as mobile.
    if (if_indextoname(static_cast<unsigned>(oif), name)) r.interfaceName = name;
  }
  *out = std::move(r);
  return true;
}

bool contains(const ReachabilityNetlinkSource::Route& r, in_addr_t address) {
  // A default route matches every address.
  if (r.prefixLength == 0) return true;
  if (r.prefixLength > 32) return false;
  // For 24 the mask is ~(0xffffffff >> 24) = 0xffffff00. The value 32 is handled on its own
  // because shifting a 32-bit value by 32 is undefined.
  const uint32_t mask = r.prefixLength == 32 ? 0xffffffffu : ~(0xffffffffu >> r.prefixLength);
  return (ntohl(r.destination) & mask) == (ntohl(address) & mask);
}

uint32_t flagsOfRoute(const ReachabilityNetlinkSource::Route& r, bool metered) {
  uint32_t f = kReachabilityFlagReachable;
  if (!r.hasGateway) f |= kReachabilityFlagIsDirect;
  // The desktop's metered word is passed in only for the default route; an address's own route is
  // judged by the interface name alone.
  if (metered || mobileInterface(r.interfaceName)) f |= kReachabilityFlagIsWWAN;
  return f;
}

}  // namespace

ReachabilityNetlinkSource::ReachabilityNetlinkSource(Target target) : ReachabilityFlagSource(std::move(target)) {}

ReachabilityNetlinkSource::~ReachabilityNetlinkSource() { closeWatch(); }

uint32_t ReachabilityNetlinkSource::flagsForRoutes(const Target& target, const std::vector<Route>& routes) {
  // An address of 0 stands for the internet, like a host name.
  const bool internet = target.kind == Target::Kind::HostName || target.address == 0;
  if (!internet) {
    if ((ntohl(target.address) >> 24) == 127) {
      return kReachabilityFlagReachable | kReachabilityFlagIsLocalAddress | kReachabilityFlagIsDirect;
    }
    const Route* best = nullptr;
    for (const Route& r : routes) {
      if (r.family != AF_INET || r.linkDown || !contains(r, target.address)) continue;
      if (!best || r.prefixLength > best->prefixLength) best = &r;
    }
    return best ? flagsOfRoute(*best, false) : 0;
  }
  // The internet: any usable default route, a direct IPv4 one preferred for the flags.
  const Route* chosen = nullptr;
  for (const Route& r : routes) {
    if (r.prefixLength != 0 || r.linkDown) continue;
    // The first usable default route is kept unless it is IPv6 and an IPv4 one follows. With an
    // IPv6 default and then an IPv4 default, the IPv4 one decides the flags.
    if (!chosen || (chosen->family != AF_INET && r.family == AF_INET)) chosen = &r;
  }
  // The desktop's word on cost is about the network the default route leads to.
  return chosen ? flagsOfRoute(*chosen, gLinkMetered.load()) : 0;
}

void ReachabilityNetlinkSource::setLinkMetered(bool metered) {
  // exchange returns the old value, so setting the same value again notifies nobody.
  if (gLinkMetered.exchange(metered) == metered) return;
  std::lock_guard<std::mutex> lock(scheduledMutex());
  for (ReachabilityNetlinkSource* source : scheduled()) {
    WeakRef<ReachabilityNetlinkSource> weak(source);
    // The recheck runs on the source's own loop; the weak reference lets a source destroyed before
    // the task runs be skipped.
    source->loop_->perform([weak] {
      if (Ref<ReachabilityNetlinkSource> self = weak.lock()) self->reportIfChanged();
    });
  }
}

bool ReachabilityNetlinkSource::linkMetered() { return gLinkMetered.load(); }

bool ReachabilityNetlinkSource::readRoutes(std::vector<Route>* routes) {
  int fd = openNetlink(0);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    rtmsg message;
  } request{};
  // A dump request for every address family; its answer is read until NLMSG_DONE.
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.rtm_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0) {
    ::close(fd);
    return false;
  }
  std::vector<Route> found;
  std::vector<char> buffer(kReceiveBuffer);
  bool done = false;
  bool ok = true;
  while (!done) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    // A signal interruption is retried; end of stream or any other error fails the whole read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    int len = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, static_cast<unsigned>(len));
         h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      // An error message from the kernel ends the read as a failure, and the caller's vector is
      // left untouched.
      if (h->nlmsg_type == NLMSG_ERROR) {
        ok = false;
        done = true;
        break;
      }
      Route r;
      if (parseRoute(h, &r)) found.push_back(std::move(r));
    }
  }
  ::close(fd);
  if (!ok) return false;
  *routes = std::move(found);
  return true;
}

std::optional<std::vector<ReachabilityNetlinkSource::Route>>& routesForTesting() {
  // Never destroyed, like the registry; read and written only under scheduledMutex.
  static auto* routes = new std::optional<std::vector<ReachabilityNetlinkSource::Route>>();
  return *routes;
}

void ReachabilityNetlinkSource::setRoutesForTesting(std::optional<std::vector<Route>> routes) {
  std::lock_guard<std::mutex> lock(scheduledMutex());
  routesForTesting() = std::move(routes);
}

bool ReachabilityNetlinkSource::getFlags(uint32_t* flags) const {
  std::optional<std::vector<Route>> routes;
  {
    std::lock_guard<std::mutex> lock(scheduledMutex());
    // The test table is copied under the lock so the route reading and flag work below run without
    // holding it.
    routes = routesForTesting();
  }
  // With no test table, emplace makes an empty vector for readRoutes to fill.
  if (!routes && !readRoutes(&routes.emplace())) return false;
  *flags = flagsForRoutes(target(), *routes);
  return true;
}

bool ReachabilityNetlinkSource::setCallback(Callback callback) {
  callback_ = std::move(callback);
  return true;
}

bool ReachabilityNetlinkSource::scheduleWithRunLoop(RunLoop& loop, const std::string& mode) {
  // Rescheduling first drops any earlier socket, watch and registry entry.
  closeWatch();
  fd_ = openNetlink(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
  if (fd_ < 0) return false;
  // The baseline is taken after the subscription is open, so a change that lands after this read
  // still arrives as a message.
  lastReadable_ = getFlags(&lastFlags_);
  loop_ = &loop;
  WeakRef<ReachabilityNetlinkSource> weak(this);
  watch_ = loop.watchFd(
      fd_, RunLoop::kReadable,
      [weak](int, unsigned) {
        if (Ref<ReachabilityNetlinkSource> self = weak.lock()) self->onNetlinkReadable();
      },
      mode);
  std::lock_guard<std::mutex> lock(scheduledMutex());
  scheduled().push_back(this);
  return true;
}

bool ReachabilityNetlinkSource::unscheduleFromRunLoop(RunLoop& loop, const std::string&) {
  // Only the loop this source is scheduled on can unschedule it; the mode is not checked.
  if (loop_ != &loop) return false;
  closeWatch();
  return true;
}

void ReachabilityNetlinkSource::onNetlinkReadable() {
  // The messages only say that something changed; the table is read again as a whole.
  char buffer[kReceiveBuffer];
  for (;;) {
    // Drains until the non-blocking socket is empty, so many messages cost only one table read.
    ssize_t n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  reportIfChanged();
}

void ReachabilityNetlinkSource::reportIfChanged() {
  // Unscheduled sources ignore rechecks that setLinkMetered queued before they were unscheduled.
  if (fd_ < 0) return;
  uint32_t flags = 0;
  const bool readable = getFlags(&flags);
  if (readable == lastReadable_ && flags == lastFlags_) return;
  lastReadable_ = readable;
  lastFlags_ = flags;
  if (callback_) {
    // Calls through a copy, so a callback that replaces the callback does not destroy the function
    // while it is running.
    Callback cb = callback_;
    cb(*this, flags);
  }
}

void ReachabilityNetlinkSource::closeWatch() {
  {
    std::lock_guard<std::mutex> lock(scheduledMutex());
    // Leaving the registry under its mutex comes first, so setLinkMetered cannot post to this
    // source once it is closed. Every step tolerates an already-closed state, so repeated calls do
    // nothing more.
    std::erase(scheduled(), this);
  }
  if (loop_ && watch_) loop_->removeWatch(watch_);
  watch_ = 0;
  loop_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kit
