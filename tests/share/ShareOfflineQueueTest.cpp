// The offline queue: what is stored, the replay in order with success,
// temporary and permanent failures, entries that cannot be replayed, orphan
// blobs, the time limit, flushing when the network returns, a crash in the
// middle of a replay, and the real sharers replaying against a service that
// cannot be reached, answers "later", asks the queue to wait, or never ends
// a share.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "ShareTest.h"
#include "kit/foundation/Array.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Null.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "kit/net/HTTPDate.h"
#include "kit/net/HTTPReadStream.h"
#include "share/ShareRegistration.h"
#include "share/core/ShareOfflineSharer.h"
#include "share/services/instapaper/ShareInstapaper.h"
#include "share/services/pinboard/SharePinboard.h"
#include "share/services/readitlater/ShareReadItLater.h"
#include "share/services/tumblr/ShareTumblr.h"
#include "share/services/twitter/ShareTwitter.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestHTTPServer.h"

extern char** environ;

using namespace tolva;
using sharetest::Outcome;
using sharetest::ShareTest;
using sharetest::ShareTestSharer;

namespace {

class OfflineQueueTest : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    script().requiresAuthentication = false;
    script().delay = 0;
  }

  static kit::Ref<ShareItem> note(const std::string& title) {
    return ShareItem::file(kit::Data::dataWithString("body of " + title), title + ".txt", "text/plain", title);
  }
  static std::vector<std::string> uids() {
    std::vector<std::string> out;
    if (kit::Ref<kit::MutableArray> list = Share::getOfflineQueueList())
      for (kit::Object* e : *list) out.push_back(kit::cast<kit::String>(kit::cast<kit::Dictionary>(e)->objectForKey("uid"))->str());
    return out;
  }
  static std::vector<std::string> titles() {
    std::vector<std::string> out;
    if (kit::Ref<kit::MutableArray> list = Share::getOfflineQueueList())
      for (kit::Object* e : *list)
        out.push_back(ShareItem::itemFromDictionary(kit::cast<kit::Dictionary>(kit::cast<kit::Dictionary>(e)->objectForKey("item")))->title());
    return out;
  }
  // The files of the queue folder other than the list.
  static std::vector<std::string> blobs() {
    std::vector<std::string> out;
    for (const auto& name : kit::FileManager::contentsOfDirectory(Share::offlineQueuePath()).value_or(std::vector<std::string>{}))
      if (name.rfind(Share::kOfflineQueueListFile, 0) != 0) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> sentTitles() {
    std::vector<std::string> out;
    for (const auto& item : script().sent) out.push_back(item->title());
    return out;
  }
  static void queue(const std::vector<std::string>& names) {
    for (const auto& n : names) ASSERT_TRUE(Share::addToOfflineQueue(note(n).get(), ShareTestSharer::kName));
  }
  // Runs the main loop until every replay has ended.
  static bool replayed() {
    kit::OperationQueue* q = Share::currentHelper()->offlineQueue();
    return loop().runUntil([q] { return !q || q->operationCount() == 0; }, 60);
  }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST_F(OfflineQueueTest, QueuedSharesKeepTheirItemAndABlobNamedByTheUid) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 200);
  kit::Ref<ShareItem> picture = ShareItem::image(kit::Image::imageWithPixels({4, 4}, rgba), "pic");
  ASSERT_TRUE(Share::addToOfflineQueue(picture.get(), ShareTestSharer::kName));
  queue({"doc"});
  kit::Ref<kit::MutableArray> list = Share::getOfflineQueueList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count(), 2u);
  auto* entry = kit::cast<kit::Dictionary>(list->objectAtIndex(0));
  EXPECT_EQ(kit::cast<kit::String>(entry->objectForKey("sharer"))->str(), "ShareTestSharer");
  const std::string uid = kit::cast<kit::String>(entry->objectForKey("uid"))->str();
  EXPECT_EQ(uid.rfind("ShareTestSharer-3-", 0), 0u);
  EXPECT_TRUE(Share::isSafeUid(uid));
  auto* item = kit::cast<kit::Dictionary>(entry->objectForKey("item"));
  EXPECT_EQ(kit::cast<kit::Data>(item->objectForKey("image"))->view().substr(1, 3), "PNG");
  kit::Ref<kit::Data> jpeg = kit::FileManager::readFile(Share::offlineQueuePath() + "/" + uid);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->view().substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(blobs(), sorted(uids()));
  EXPECT_EQ(Share::offlineQueueListPath(), kit::Paths::dataRoot() + "/Share/ShareOfflineQueue.plist");

  // The replay gets its image and data back from the blobs.
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  ASSERT_EQ(script().sent.size(), 2u);
  ASSERT_TRUE(script().sent[0]->image());
  EXPECT_EQ(script().sent[0]->image()->pixelWidth(), 4u);
  ASSERT_TRUE(script().sent[1]->data());
  EXPECT_EQ(script().sent[1]->data()->toString(), "body of doc");
  EXPECT_TRUE(uids().empty());
  EXPECT_TRUE(blobs().empty());
}

TEST_F(OfflineQueueTest, TheReplayRunsInOrderAndKeepsOnlyEntriesThatMayStillGoOut) {
  queue({"one", "two", "three", "four", "five", "six", "seven"});
  script().outcomes = {Outcome::Success, Outcome::Failure, Outcome::Refuse, Outcome::Cancel,
                       Outcome::Success, Outcome::TemporaryFailure};
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sentTitles(), (std::vector<std::string>{"one", "two", "four", "five", "six"}));
  // The network failure stays with its blob, and the service's next share
  // waits with it; the others are gone.
  EXPECT_EQ(titles(), (std::vector<std::string>{"six", "seven"}));
  EXPECT_EQ(blobs(), sorted(uids()));

  // A flush during the service's wait sends nothing; one starts by itself when it ends.
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(script().sent.size(), 5u);
  loop().advance(Share::kFirstOfflineBackOff);
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sentTitles(), (std::vector<std::string>{"one", "two", "four", "five", "six", "six", "seven"}));
  EXPECT_TRUE(titles().empty());
  EXPECT_TRUE(blobs().empty());
  // Nothing left: a flush queues nothing.
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(script().sent.size(), 7u);
}

TEST_F(OfflineQueueTest, OfflineFlushesLeaveTheQueueAndAReplayGoingOfflineKeepsItsEntry) {
  queue({"one"});
  setOnline(false);
  Share::flushOfflineQueue();
  EXPECT_EQ(Share::currentHelper()->offlineQueue(), nullptr);
  EXPECT_EQ(titles(), (std::vector<std::string>{"one"}));

  // The network goes again before the replay sends: the entry stays, not queued a second time.
  setOnline(true);
  Share::flushOfflineQueue();
  setOnline(false);
  ASSERT_TRUE(replayed());
  EXPECT_TRUE(script().sent.empty());
  EXPECT_EQ(titles(), (std::vector<std::string>{"one"}));
  EXPECT_EQ(blobs(), uids());

  setOnline(true);
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sentTitles(), (std::vector<std::string>{"one"}));
  EXPECT_TRUE(titles().empty());
}

TEST_F(OfflineQueueTest, EntriesThatCannotBeReplayedAndOrphanBlobsAreRemoved) {
  queue({"good"});
  kit::Ref<kit::MutableArray> list = Share::getOfflineQueueList();
  auto entry = [](const char* sharer, const char* uid) {
    return kit::Ref<kit::Object>(new kit::Dictionary(
        {{"item", note("x")->dictionaryRepresentation()}, {"sharer", kit::str(sharer)}, {"uid", kit::str(uid)}}));
  };
  list->addObject(entry("ShareNotBuiltHere", "ShareNotBuiltHere-4-1-1"));
  list->addObject(entry("ShareTestSharer", "../../escape"));
  list->addObject(entry("ShareSharer", "ShareSharer-4-1-2"));
  list->addObject(kit::str("not an entry"));
  ASSERT_TRUE(Share::saveOfflineQueueList(list.get()));
  const std::string dir = Share::offlineQueuePath();
  kit::FileManager::writeFile(dir + "/ShareNotBuiltHere-4-1-1", "blob");
  kit::FileManager::writeFile(dir + "/orphan-1-2-3", "blob");
  kit::FileManager::writeFile(kit::Paths::dataRoot() + "/escape", "must stay");

  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sentTitles(), (std::vector<std::string>{"good"}));
  EXPECT_TRUE(titles().empty());
  EXPECT_TRUE(blobs().empty());
  EXPECT_TRUE(kit::FileManager::fileExists(kit::Paths::dataRoot() + "/escape"));
}

TEST_F(OfflineQueueTest, AnEntryWhoseSharerHasNoLoginIsDroppedWithItsBlob) {
  script().requiresAuthentication = true;
  queue({"one"});
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_TRUE(script().sent.empty());
  EXPECT_TRUE(titles().empty());
  EXPECT_TRUE(blobs().empty());
}

TEST_F(OfflineQueueTest, AnUnreadableListIsSetAsideWithItsBlobsAndAFailedWriteKeepsTheOldList) {
  const std::string path = Share::offlineQueueListPath();
  const std::string dir = Share::offlineQueuePath();
  ASSERT_TRUE(kit::FileManager::writeFile(path, "this is no property list"));
  // A blob the unreadable list may name survives the flush's orphan sweep, beside the list.
  ASSERT_TRUE(kit::FileManager::writeFile(dir + "/ShareTestSharer-4-1-9", "lost entry's file"));
  queue({"kept"});
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sentTitles(), (std::vector<std::string>{"kept"})) << "the new entry keeps its own blob";
  EXPECT_EQ(script().sent.at(0)->data()->toString(), "body of kept");
  std::string blobsAside;
  for (const auto& name : kit::FileManager::contentsOfDirectory(dir).value_or(std::vector<std::string>{}))
    if (name.rfind("ShareOfflineQueue.plist.unreadable-", 0) == 0 && kit::FileManager::isDirectory(dir + "/" + name))
      blobsAside = dir + "/" + name;
  ASSERT_FALSE(blobsAside.empty());
  kit::Ref<kit::Data> lost = kit::FileManager::readFile(blobsAside + "/ShareTestSharer-4-1-9");
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->toString(), "lost entry's file");

  queue({"fresh"});
  EXPECT_EQ(titles(), (std::vector<std::string>{"fresh"}));
  bool setAside = false;
  for (const auto& name : kit::FileManager::contentsOfDirectory(Share::offlineQueuePath()).value_or(std::vector<std::string>{}))
    if (name.rfind("ShareOfflineQueue.plist.unreadable-", 0) == 0 && name.find(".blobs") == std::string::npos) {
      setAside = true;
      EXPECT_EQ(kit::FileManager::readFile(Share::offlineQueuePath() + "/" + name)->toString(), "this is no property list");
    }
  EXPECT_TRUE(setAside);

  // An item the list cannot hold is refused; the list and the blobs are as before.
  const std::vector<std::string> before = uids();
  kit::Ref<ShareItem> odd = note("odd");
  odd->setCustomValue(kit::Ref<kit::Object>(kit::Null::null()), "bad");
  EXPECT_FALSE(Share::addToOfflineQueue(odd.get(), ShareTestSharer::kName));
  EXPECT_EQ(uids(), before);
  EXPECT_EQ(blobs(), uids());
  EXPECT_FALSE(Share::isSafeUid(""));
  EXPECT_FALSE(Share::isSafeUid(".hidden"));
  EXPECT_FALSE(Share::isSafeUid("a/b"));
  EXPECT_FALSE(Share::isSafeUid(std::string(201, 'a')));
  EXPECT_TRUE(Share::isSafeUid("ShareX-1-2--3"));
}

// A crash while a share was being queued leaves the journal torn at its end:
// what was queued before the tear is kept, what is queued after it is read
// back too, and the torn journal is set aside for a person to look at.
TEST_F(OfflineQueueTest, AJournalTornByACrashKeepsTheSharesQueuedBeforeAndAfter) {
  queue({"one", "two"});
  {
    std::ofstream torn(Share::offlineQueueJournalPath(), std::ios::app | std::ios::binary);
    torn << "250\n<?xml version=\"1.0\"";
  }
  Share::resetForTesting();  // the next start
  queue({"three"});
  EXPECT_EQ(titles(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(blobs(), sorted(uids()));
  bool setAside = false;
  for (const auto& name : kit::FileManager::contentsOfDirectory(Share::offlineQueuePath()).value_or(std::vector<std::string>{}))
    setAside |= name.rfind("ShareOfflineQueue.plist.journal.unreadable-", 0) == 0;
  EXPECT_TRUE(setAside);
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sentTitles(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(titles().empty());
  EXPECT_TRUE(blobs().empty());
}

TEST_F(OfflineQueueTest, AReplayWithoutAReportEndsAtTheTimeLimitAndIsNotSentTwice) {
  queue({"slow", "next"});
  script().outcomes = {Outcome::NoReport};
  Share::flushOfflineQueue();
  ASSERT_TRUE(loop().runUntil([] { return script().sent.size() == 1; }, 10));
  loop().advance(ShareOfflineSharer::kTimeLimit - 1);
  loop().drain();
  // The next entry waits its turn meanwhile.
  EXPECT_EQ(script().sent.size(), 1u);
  loop().advance(2);
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sentTitles(), (std::vector<std::string>{"slow", "next"}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"slow"}));
  // Still in flight as far as this process knows: a flush leaves it alone.
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(script().sent.size(), 2u);
}

TEST_F(OfflineQueueTest, TheQueueIsFlushedWhenTheNetworkComesBack) {
  Share::flushOfflineQueueWhenConnected();
  setOnline(false);
  queue({"one"});
  loop().drain();
  EXPECT_TRUE(script().sent.empty());
  setOnline(true);
  loop().drain();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sentTitles(), (std::vector<std::string>{"one"}));
  EXPECT_TRUE(titles().empty());
}

namespace {

// Starts the replay helper; its standard output comes through `out`.
pid_t startHelper(const std::string& log, int hangAt, int* out) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string hang = std::to_string(hangAt);
  std::vector<char*> argv = {const_cast<char*>(SHARE_REPLAY_HELPER), const_cast<char*>(log.c_str()),
                             const_cast<char*>(hang.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, SHARE_REPLAY_HELPER, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  *out = fds[0];
  return pid;
}

// Reads lines until one equals `want` (false at the end of the output).
bool readUntil(int fd, const std::string& want) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == want) return true;
    line.clear();
  }
  return false;
}

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

TEST_F(OfflineQueueTest, KillingTheProgramDuringAReplayLosesNothingAndResendsOnlyTheShareInFlight) {
  queue({"one", "two", "three", "four", "five"});
  const std::string log = kit::Paths::dataRoot() + "/sent.log";

  int out = -1;
  pid_t pid = startHelper(log, 3, &out);
  ASSERT_GT(pid, 0);
  const bool inFlight = readUntil(out, "sent three");
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out);
  ASSERT_TRUE(inFlight);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(lines(log), (std::vector<std::string>{"one", "two", "three"}));
  // Done ones are gone with their blobs; the one in flight and the rest stay with theirs.
  EXPECT_EQ(titles(), (std::vector<std::string>{"three", "four", "five"}));
  EXPECT_EQ(blobs(), sorted(uids()));

  pid = startHelper(log, 0, &out);
  ASSERT_GT(pid, 0);
  readUntil(out, "");
  ::waitpid(pid, &status, 0);
  ::close(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(lines(log), (std::vector<std::string>{"one", "two", "three", "three", "four", "five"}));
  EXPECT_TRUE(titles().empty());
  EXPECT_TRUE(blobs().empty());
}

namespace {

// The web and note sharers' stores on loopback; a port nobody listens on
// stands for a service that cannot be reached.
class OfflineServicesConfigurator : public DefaultShareConfigurator {
 public:
  std::string origin;
  std::string evernoteUserStoreURL() const override { return origin + "/edam/user"; }
  std::string evernoteNetStoreURLBase() const override { return origin + "/edam/note/"; }
};

class OfflineServicesTest : public OfflineQueueTest {
 protected:
  kit::Ref<DefaultShareConfigurator> configurator() override { return configurator_; }
  void SetUp() override {
    OfflineQueueTest::SetUp();
    ASSERT_TRUE(kit::HTTPReadStream::addTrustedCertificate(tolvatest::TestCertificateAuthority::shared().certificatePEM()));
    registerShareClasses(kit::ClassRegistry::shared());
    for (const char* sharer : {"ShareInstapaper", "SharePinboard", "ShareReadItLater", "ShareEvernote"}) {
      Share::setAuthValue("me", "username", sharer);
      Share::setAuthValue("pw", "password", sharer);
    }
    Share::setAuthValue("me@x", "email", "ShareTumblr");
    Share::setAuthValue("pw", "password", "ShareTumblr");
    Share::setAuthValue("at", "accessKey", "ShareTwitter");
    Share::setAuthValue("ats", "accessSecret", "ShareTwitter");
  }
  void TearDown() override {
    pointAt("");
    ShareTwitter::hosts() = {};
    OfflineQueueTest::TearDown();
  }
  void pointAt(const std::string& host) {
    ShareTwitter::hosts().api = ShareTwitter::hosts().imageHost = host;
    ShareInstapaper::hosts().api = host;
    SharePinboard::hosts().api = host;
    ShareReadItLater::hosts().api = host;
    ShareTumblr::hosts().api = host;
    configurator_->origin = host.empty() ? std::string() : "http://" + host;
  }
  static std::vector<std::string> sharers() {
    std::vector<std::string> out;
    if (kit::Ref<kit::MutableArray> list = Share::getOfflineQueueList())
      for (kit::Object* e : *list) out.push_back(kit::cast<kit::String>(kit::cast<kit::Dictionary>(e)->objectForKey("sharer"))->str());
    return out;
  }

  kit::Ref<OfflineServicesConfigurator> configurator_ = kit::make<OfflineServicesConfigurator>();
};

}  // namespace

TEST_F(OfflineServicesTest, RealSharersKeepTheirEntriesWhileTheServiceGivesNoAnswer) {
  uint16_t downPort = 0;
  {
    tolvatest::TestHTTPServer gone;
    downPort = gone.port();
  }
  pointAt("127.0.0.1:" + std::to_string(downPort));
  auto page = [] { return ShareItem::URL(kit::URL::URLWithString("http://example.com/a"), "A page"); };
  const std::vector<std::string> names = {"ShareInstapaper", "SharePinboard", "ShareReadItLater", "ShareTumblr",
                                          "ShareTumblr", "ShareEvernote"};
  for (size_t i = 0; i < names.size(); ++i) {
    kit::Ref<ShareItem> item = page();
    if (i == 4) item = ShareItem::image(kit::Image::imageWithPixels({4, 4}, std::vector<uint8_t>(64, 0x80)), "pic");
    if (i == 5) item = note("doc");
    ASSERT_TRUE(Share::addToOfflineQueue(item.get(), names[i]));
  }
  const std::vector<std::string> queued = uids();
  ASSERT_EQ(blobs().size(), 2u);

  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sharers(), names) << "no answer: every entry stays";
  EXPECT_EQ(uids(), queued);
  EXPECT_EQ(blobs().size(), 2u);

  // A gateway answering for a service it cannot reach is no answer either.
  tolvatest::TestHTTPServer gateway{tolvatest::TestHTTPServerOptions::https()};
  auto gatewayCalls = std::make_shared<std::atomic<int>>(0);
  gateway.setFallback([gatewayCalls](const tolvatest::RecordedRequest&) {
    return tolvatest::TestResponse::withStatus(502 + (*gatewayCalls)++ % 3);
  });
  pointAt("127.0.0.1:" + std::to_string(gateway.port()));
  kit::Clock::advance(Share::kMaximumOfflineBackOff);
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  // One try for each web service: the second picture share waits with its service.
  EXPECT_EQ(gateway.requestCount(), 4u);
  EXPECT_EQ(uids(), queued);

  // A service that answers and refuses drops the entry; a page that is not
  // the note service's answer (any plain HTTP reply) keeps it.
  tolvatest::TestHTTPServer refusing{tolvatest::TestHTTPServerOptions::https()};
  refusing.setFallback([](const tolvatest::RecordedRequest&) { return tolvatest::TestResponse::withStatus(400); });
  tolvatest::TestHTTPServer portal;
  portal.setFallback([](const tolvatest::RecordedRequest&) { return tolvatest::TestResponse::ok("<html>Log in</html>"); });
  pointAt("127.0.0.1:" + std::to_string(refusing.port()));
  configurator_->origin = portal.origin();
  kit::Clock::advance(Share::kMaximumOfflineBackOff);
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(refusing.requestCount(), 5u);
  EXPECT_GE(portal.requestCount(), 1u);
  EXPECT_EQ(sharers(), std::vector<std::string>{"ShareEvernote"});
  EXPECT_EQ(blobs(), uids());

  // Nor is a reply that is no Thrift message at all.
  portal.setFallback([](const tolvatest::RecordedRequest&) {
    return tolvatest::TestResponse::ok(std::string("\x80\x02\x00\x01\x00\x00\x00\x00", 8));
  });
  kit::Clock::advance(Share::kMaximumOfflineBackOff);
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(sharers(), std::vector<std::string>{"ShareEvernote"});
}

TEST_F(OfflineServicesTest, AnswersThatSayLaterKeepEveryQueuedSharersEntryAndHoldOnlyThatService) {
  tolvatest::TestHTTPServer service{tolvatest::TestHTTPServerOptions::https()};
  auto reply = std::make_shared<std::atomic<int>>(503);
  service.setFallback([reply](const tolvatest::RecordedRequest&) {
    const int status = reply->load();
    // The services' own words for an outage, in their own formats.
    return tolvatest::TestResponse::withStatus(status, status == 500 ? "Please try again later." : "{\"error\":\"Over capacity\"}");
  });
  pointAt("127.0.0.1:" + std::to_string(service.port()));
  auto picture = [] { return ShareItem::image(kit::Image::imageWithPixels({4, 4}, std::vector<uint8_t>(64, 0x80)), "pic"); };
  auto tweet = [](kit::Ref<ShareItem> item) {
    item->setCustomValue("a status", "status");
    return item;
  };
  auto page = [] { return ShareItem::URL(kit::URL::URLWithString("http://example.com/a"), "A page"); };
  struct Row {
    const char* sharer;
    std::function<kit::Ref<ShareItem>()> item;
  };
  const std::vector<Row> table = {
      {"ShareInstapaper", page},
      {"SharePinboard", page},
      {"ShareReadItLater", page},
      {"ShareTumblr", page},
      {"ShareTumblr", picture},
      {"ShareTwitter", [&] { return tweet(page()); }},
      {"ShareTwitter", [&] { return tweet(picture()); }},  // the image host answers first
  };
  for (const Row& row : table) {
    ASSERT_TRUE(Share::addToOfflineQueue(row.item().get(), row.sharer));
    const std::vector<std::string> queued = uids();
    const std::vector<std::string> files = blobs();
    for (int status : {408, 429, 500, 502, 503, 504}) {
      reply->store(status);
      const size_t before = service.requestCount();
      Share::flushOfflineQueue();
      ASSERT_TRUE(replayed());
      EXPECT_EQ(service.requestCount(), before + 1) << row.sharer << " " << status;
      EXPECT_EQ(uids(), queued) << row.sharer << " " << status;
      EXPECT_EQ(blobs(), files) << row.sharer << " " << status;
      // As at a new start of the program: no wait and no count of failures carried over.
      Share::resetForTesting();
    }
    // A refusal drops the entry and its file.
    reply->store(400);
    Share::flushOfflineQueue();
    ASSERT_TRUE(replayed());
    EXPECT_TRUE(uids().empty()) << row.sharer;
    EXPECT_TRUE(blobs().empty()) << row.sharer;
  }

  // A service that asks to slow down, or is down, gets no more of this flush
  // (its second share waits); every other service gets its first, and after
  // the wait (here the first, of a minute) each service is tried again.
  for (const Row& row : table) ASSERT_TRUE(Share::addToOfflineQueue(row.item().get(), row.sharer));
  const std::vector<std::string> all = uids();
  const size_t services = 5;
  for (int status : {429, 503}) {
    reply->store(status);
    const size_t before = service.requestCount();
    Share::flushOfflineQueue();
    ASSERT_TRUE(replayed());
    EXPECT_EQ(service.requestCount(), before + services) << status;
    EXPECT_EQ(uids(), all) << status;
    EXPECT_EQ(blobs().size(), 2u) << status;
    kit::Clock::advance(Share::kFirstOfflineBackOff);
  }
}

// A 429 makes every flush wait, however often the window gets the focus: for
// the service's Retry-After (seconds or a date, at most a day), else for a
// minute doubling with each 429 in a row up to an hour; a share going out
// ends the doubling.
TEST_F(OfflineServicesTest, After429TheQueueWaitsForRetryAfterOrABackOffAcrossFlushes) {
  tolvatest::TestHTTPServer service{tolvatest::TestHTTPServerOptions::https()};
  auto status = std::make_shared<std::atomic<int>>(429);
  auto retryAfter = std::make_shared<std::string>();
  auto mutex = std::make_shared<std::mutex>();
  service.setFallback([status, retryAfter, mutex](const tolvatest::RecordedRequest&) {
    tolvatest::TestResponse response = tolvatest::TestResponse::withStatus(status->load());
    std::lock_guard<std::mutex> lock(*mutex);
    if (!retryAfter->empty()) response.header("Retry-After", *retryAfter);
    return response;
  });
  pointAt("127.0.0.1:" + std::to_string(service.port()));
  auto page = [] { return ShareItem::URL(kit::URL::URLWithString("http://example.com/a"), "A page"); };
  struct Row {
    std::string name;
    std::function<std::string()> retryAfter;  // made when the row starts
    std::vector<double> waits;                // for each 429 in a row
  };
  const std::vector<Row> table = {
      {"seconds", [] { return "120"; }, {120, 120}},
      {"HTTP date", [] { return kit::HTTPDate::formatRFC1123(kit::Clock::now() + 300); }, {300}},
      {"none", [] { return ""; }, {60, 120, 240, 480, 960, 1920, 3600, 3600}},
      {"not a time", [] { return "soon"; }, {60, 120}},
      {"more than a day", [] { return "99999999999"; }, {86400}},
  };
  for (const Row& row : table) {
    Share::resetForTesting();
    {
      std::lock_guard<std::mutex> lock(*mutex);
      *retryAfter = row.retryAfter();
    }
    status->store(429);
    ASSERT_TRUE(Share::addToOfflineQueue(page().get(), "ShareInstapaper"));
    for (double wait : row.waits) {
      size_t before = service.requestCount();
      Share::flushOfflineQueue();
      ASSERT_TRUE(replayed());
      EXPECT_EQ(service.requestCount(), before + 1) << row.name << " " << wait;
      // The window gets the focus again and again before the wait is over.
      kit::Clock::advance(wait - 1);
      for (int focus = 0; focus < 3; ++focus) Share::flushOfflineQueue();
      ASSERT_TRUE(replayed());
      EXPECT_EQ(service.requestCount(), before + 1) << row.name << " " << wait;
      kit::Clock::advance(1);
    }
    status->store(200);
    Share::flushOfflineQueue();
    ASSERT_TRUE(replayed());
    EXPECT_TRUE(uids().empty()) << row.name;
  }
  // After a share went out the next 429 waits a minute again.
  {
    std::lock_guard<std::mutex> lock(*mutex);
    retryAfter->clear();
  }
  status->store(429);
  ASSERT_TRUE(Share::addToOfflineQueue(page().get(), "ShareInstapaper"));
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_DOUBLE_EQ(Share::offlineResumeTime("ShareInstapaper"), kit::Clock::now() + Share::kFirstOfflineBackOff);
}

// A note the service keeps answering without ending it (a page that is not
// the service's, a reply that is no Thrift message, a gateway's error) is
// tried after ever longer waits, never given up, and the person is told once.
TEST_F(OfflineServicesTest, ANoteTheServiceNeverEndsIsTriedAfterGrowingWaitsAndThePersonToldOnce) {
  const std::vector<std::pair<const char*, tolvatest::TestResponse>> answers = {
      {"a portal's page", tolvatest::TestResponse::ok("<html>Log in</html>")},
      {"no Thrift message", tolvatest::TestResponse::ok(std::string("\x80\x02\x00\x01\x00\x00\x00\x00", 8))},
      {"a gateway's error", tolvatest::TestResponse::withStatus(502)},
  };
  for (const auto& [name, answer] : answers) {
    Share::resetForTesting();
    tolvatest::TestHTTPServer store;
    store.setFallback([answer = answer](const tolvatest::RecordedRequest&) { return answer; });
    configurator_->origin = store.origin();
    ASSERT_TRUE(Share::addToOfflineQueue(note("doc").get(), "ShareEvernote"));
    const std::vector<std::string> queued = uids();
    double wait = Share::kFirstOfflineBackOff;
    size_t before = store.requestCount();
    Share::flushOfflineQueue();
    for (int attempt = 1; attempt <= Share::kMaximumReplayFailures + 1; ++attempt) {
      ASSERT_TRUE(replayed());
      EXPECT_GT(store.requestCount(), before) << name << " " << attempt;
      EXPECT_EQ(!!topAlert(), attempt == Share::kMaximumReplayFailures) << name << " " << attempt;
      if (topAlert()) {
        EXPECT_EQ(topAlert()->title(), "Error");
        EXPECT_EQ(topAlert()->message(), "There was a problem sharing with Evernote");
        topAlert()->dismissWithClickedButtonIndex(0, false);
      }
      EXPECT_DOUBLE_EQ(Share::offlineResumeTime("ShareEvernote"), kit::Clock::now() + wait) << name << " " << attempt;
      // Flushes during the wait send nothing; its end starts one.
      before = store.requestCount();
      for (int focus = 0; focus < 3; ++focus) Share::flushOfflineQueue();
      loop().advance(wait - 1);
      ASSERT_TRUE(replayed());
      EXPECT_EQ(store.requestCount(), before) << name << " " << attempt;
      loop().advance(1);
      wait = std::min(wait * 2, Share::kMaximumOfflineBackOff);
    }
    ASSERT_TRUE(replayed());
    EXPECT_FALSE(topAlert()) << name << ": told once";
    const size_t held = store.requestCount();
    EXPECT_EQ(uids(), queued) << name;
    EXPECT_EQ(blobs(), queued) << name;
    // The next start of the program tries it again.
    Share::resetForTesting();
    Share::flushOfflineQueue();
    ASSERT_TRUE(replayed());
    EXPECT_GT(store.requestCount(), held) << name;
    // Cleared for the next row.
    for (const std::string& uid : queued) Share::offlineReplayEnded(uid, Share::OfflineReplayOutcome::FailedForGood);
    ASSERT_TRUE(uids().empty()) << name;
  }
}

// A read-later service that asks to wait, or is down for a while, holds only
// its own shares: a bookmarking share queued after it goes out at once, and
// the read-later share goes out by itself once the service is back, however
// many tries the outage took.
TEST_F(OfflineServicesTest, AServiceThatWaitsHoldsOnlyItsOwnSharesAndTheyGoOutOnceItIsBack) {
  tolvatest::TestHTTPServer service{tolvatest::TestHTTPServerOptions::https()};
  auto readLater = std::make_shared<std::atomic<int>>(429);
  auto readLaterCalls = std::make_shared<std::atomic<int>>(0);
  auto bookmarks = std::make_shared<std::atomic<int>>(0);
  service.setFallback([=](const tolvatest::RecordedRequest& request) {
    if (request.path == "/v1/posts/add") {
      ++*bookmarks;
      return tolvatest::TestResponse::ok("{\"result_code\":\"done\"}");
    }
    ++*readLaterCalls;
    tolvatest::TestResponse response = tolvatest::TestResponse::withStatus(readLater->load());
    if (readLater->load() == 429) response.header("Retry-After", "600");
    if (readLater->load() == 503) response.header("Retry-After", kit::HTTPDate::formatRFC1123(kit::Clock::now() + 90));
    return response;
  });
  pointAt("127.0.0.1:" + std::to_string(service.port()));
  auto page = [](const char* path) { return ShareItem::URL(kit::URL::URLWithString(std::string("http://example.com/") + path), path); };
  ASSERT_TRUE(Share::addToOfflineQueue(page("later").get(), "ShareReadItLater"));
  ASSERT_TRUE(Share::addToOfflineQueue(page("mark").get(), "SharePinboard"));
  Share::flushOfflineQueue();
  ASSERT_TRUE(replayed());
  EXPECT_EQ(readLaterCalls->load(), 1);
  EXPECT_EQ(bookmarks->load(), 1);
  EXPECT_EQ(sharers(), std::vector<std::string>{"ShareReadItLater"});
  // Twelve flushes over the wait: each bookmarking share goes, the read-later one waits.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(Share::addToOfflineQueue(page("mark").get(), "SharePinboard"));
    Share::flushOfflineQueue();
    ASSERT_TRUE(replayed());
    loop().advance(40);
  }
  EXPECT_EQ(bookmarks->load(), 13);
  EXPECT_EQ(readLaterCalls->load(), 1);
  EXPECT_EQ(Share::offlineResumeTime("SharePinboard"), 0);

  // Past its wait, without a flush from outside: then an outage of more
  // tries than the person is told after (Retry-After as a date, a gateway's
  // 502 and a time-out without one), then the service is back.
  readLater->store(503);
  loop().advance(120);
  ASSERT_TRUE(loop().runUntil([&] { return readLaterCalls->load() == 2; }, 10));
  ASSERT_TRUE(replayed());
  EXPECT_NEAR(Share::offlineResumeTime("ShareReadItLater"), kit::Clock::now() + 90, 1);
  for (int status : {503, 502, 408, 502, 502, 502}) {
    readLater->store(status);
    const int calls = readLaterCalls->load();
    // To the end of the wait and no further: the request's own time-out runs on the same clock.
    loop().advance(Share::offlineResumeTime("ShareReadItLater") - kit::Clock::now());
    ASSERT_TRUE(loop().runUntil([&] { return readLaterCalls->load() == calls + 1; }, 10)) << status;
    ASSERT_TRUE(replayed());
    EXPECT_EQ(sharers(), std::vector<std::string>{"ShareReadItLater"}) << status;
  }
  if (topAlert()) topAlert()->dismissWithClickedButtonIndex(0, false);
  readLater->store(200);
  loop().advance(Share::offlineResumeTime("ShareReadItLater") - kit::Clock::now());
  ASSERT_TRUE(loop().runUntil([] { return uids().empty(); }, 10));
  EXPECT_EQ(readLaterCalls->load(), 9);
}
