// The note service's clients against a real Thrift service on loopback, and
// against answers crafted to cost the client unbounded memory or time.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>

#include <thrift/transport/TTransportException.h>

#include "EDAM_constants.h"
#include "share/notes/EDAMClientFactory.h"
#include "support/BoundedChild.h"
#include "support/TempHome.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestHTTPServer.h"
#include "support/TestThriftServer.h"

namespace {

using tolva::EDAMClientFactory;
using namespace tolva::edam;

class UserStore : public EDAMUserStoreIf {
 public:
  bool checkVersion(const std::string& clientName, int16_t major, int16_t minor) override {
    client = clientName;
    return major == 1 && minor >= 16;
  }
  void authenticate(EDAMAuthenticationResult& result, const std::string& username, const std::string& password,
                    const std::string&, const std::string&) override {
    if (password != "right") {
      EDAMUserException e;
      e.__set_errorCode(2);
      e.__set_parameter("password");
      throw e;
    }
    EDAMUser user;
    user.__set_shardId("s7");
    result.__set_user(user);
    result.__set_authenticationToken("token-for-" + username);
  }
  std::string client;
};

class NoteStore : public EDAMNoteStoreIf {
 public:
  void listNotebooks(std::vector<EDAMNotebook>& out, const std::string&) override {
    EDAMNotebook a, b;
    a.__set_guid("a");
    b.__set_guid("b");
    b.__set_defaultNotebook(true);
    out = {a, b};
  }
  void createNote(EDAMNote& out, const std::string&, const EDAMNote& note) override {
    created = note;
    out = note;
  }
  EDAMNote created;
};

// The body of the first request of a connection (after the HTTP headers).
std::string body(const std::string& wire) { return wire.substr(wire.find("\r\n\r\n") + 4); }

TEST(EDAMClientTest, CallsGoOverHTTPWithNonStrictHeadersAndExceptionsComeBack) {
  auto users = std::make_shared<UserStore>();
  tolvatest::TestThriftServer server(std::make_shared<EDAMUserStoreProcessor>(users));
  std::string error;
  auto client = EDAMClientFactory::userStore(*kit::URL::URLWithString(server.url("/edam/user")), &error);
  ASSERT_TRUE(client) << error;
  EXPECT_TRUE(client->checkVersion("Sharing EDMA", g_EDAM_constants.EDAM_VERSION_MAJOR,
                                   g_EDAM_constants.EDAM_VERSION_MINOR));
  EXPECT_EQ(users->client, "Sharing EDMA");
  EXPECT_FALSE(client->checkVersion("old", 1, 15));

  EDAMAuthenticationResult result;
  client->authenticate(result, "ann", "right", "key", "secret");
  EXPECT_EQ(result.authenticationToken, "token-for-ann");
  EXPECT_EQ(result.user.shardId, "s7");
  try {
    client->authenticate(result, "ann", "wrong", "key", "secret");
    ADD_FAILURE() << "no exception";
  } catch (const EDAMUserException& e) {
    EXPECT_EQ(e.errorCode, 2);
    EXPECT_EQ(e.parameter, "password");
  }

  std::vector<std::string> wire = server.received();
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(wire[0].rfind("POST /edam/user HTTP/1.1\r\n", 0), 0u) << wire[0].substr(0, 80);
  EXPECT_NE(wire[0].find("Content-Type: application/x-thrift"), std::string::npos);
  // Non-strict: the method name's length comes first, no version word (0x80 0x01).
  std::string first = body(wire[0]);
  EXPECT_EQ(first.substr(0, 16), std::string("\x00\x00\x00\x0c" "checkVersion", 16));
  EXPECT_EQ(first[16], '\x01') << "message type: call";
}

TEST(EDAMClientTest, TheNoteStoreIsReachedOnTheShardPathOverTLS) {
  tolvatest::TempHome home;
  std::string ca = home.path() + "/ca.pem";
  ASSERT_TRUE(tolvatest::TestCertificateAuthority::shared().writeCertificate(ca));
  EDAMClientFactory::setExtraTrustedCertificates(ca);
  auto notes = std::make_shared<NoteStore>();
  tolvatest::TestThriftServer server(std::make_shared<EDAMNoteStoreProcessor>(notes), true);
  std::string error;
  auto client = EDAMClientFactory::noteStore(*kit::URL::URLWithString(server.url("/edam/note/s7")), &error);
  ASSERT_TRUE(client) << error;
  std::vector<EDAMNotebook> books;
  client->listNotebooks(books, "t");
  ASSERT_EQ(books.size(), 2u);
  EXPECT_TRUE(books[1].defaultNotebook);
  EDAMNote note, back;
  note.__set_title("Page");
  note.__set_tagNames({"a", "", "b"});
  client->createNote(back, "t", note);
  EXPECT_EQ(notes->created.title, "Page");
  EXPECT_EQ(notes->created.tagNames.size(), 3u);
  EXPECT_EQ(server.received().at(0).rfind("POST /edam/note/s7 HTTP/1.1\r\n", 0), 0u);
  EDAMClientFactory::setExtraTrustedCertificates({});

  // Without the test CA the same server is refused, at the latest on the first call.
  auto untrusting = EDAMClientFactory::noteStore(*kit::URL::URLWithString(server.url("/edam/note/s7")), &error);
  if (untrusting) {
    std::vector<EDAMNotebook> none;
    EXPECT_THROW(untrusting->listNotebooks(none, "t"), apache::thrift::TException);
  }
}

TEST(EDAMClientTest, ASilentServerTimesOutAndOtherSchemesAreRefused) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  EDAMClientFactory::Timeouts saved = EDAMClientFactory::timeouts();
  EDAMClientFactory::setTimeouts({1000, 300, 300});
  auto client = EDAMClientFactory::userStore(
      *kit::URL::URLWithString("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/edam/user"));
  ASSERT_TRUE(client);
  EXPECT_THROW(client->checkVersion("x", 1, 16), apache::thrift::transport::TTransportException);
  EDAMClientFactory::setTimeouts(saved);
  ::close(fd);

  std::string error;
  EXPECT_FALSE(EDAMClientFactory::userStore(*kit::URL::URLWithString("file:///edam/user"), &error));
  EXPECT_NE(error.find("not an http(s) URL"), std::string::npos);
}

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A reply's message header (strict form) for `method`.
std::string replyHeader(const std::string& method) {
  return std::string("\x80\x01\x00\x02", 4) + be32(method.size()) + method + be32(0);
}

// A notebook list that goes on and on: 1000 notebooks whose ids are just
// under the string bound each (1 GB), every piece of it well-formed.
class NotebookFlood : public tolvatest::TestBodySource {
 public:
  NotebookFlood()
      : head_(replyHeader("listNotebooks") + std::string("\x0f\x00\x00\x0c", 4) + be32(kCount)),
        recordHead_(std::string("\x0b\x00\x01", 3) + be32(kGuid)) {}
  uint64_t size() const override { return head_.size() + kCount * record(); }
  void read(uint64_t offset, char* out, size_t length) const override {
    for (size_t i = 0; i < length; ++i) out[i] = at(offset + i);
    served_ = std::max<uint64_t>(served_, offset + length);
  }
  // How far the client read (and the server ran ahead of it).
  uint64_t served() const { return served_; }

 private:
  static constexpr uint32_t kCount = 1000;
  static constexpr uint32_t kGuid = tolva::EDAMClientFactory::kMaximumStringLength - 64;
  uint64_t record() const { return recordHead_.size() + kGuid + 1; }
  char at(uint64_t offset) const {
    if (offset < head_.size()) return head_[offset];
    const uint64_t in = (offset - head_.size()) % record();
    if (in < recordHead_.size()) return recordHead_[in];
    return in == record() - 1 ? '\0' : 'a';
  }
  std::string head_, recordHead_;
  mutable std::atomic<uint64_t> served_{0};
};

constexpr const char* kHostileChild = "TOLVA_EDAM_HOSTILE_CHILD";

// The child of the case below: each crafted answer fails its call, soon.
TEST(EDAMClientHostileChild, EveryCraftedAnswerFailsItsCall) {
  if (!std::getenv(kHostileChild)) GTEST_SKIP() << "run by EDAMClientTest.CraftedAnswersCostBoundedMemoryAndTime";
  using tolvatest::TestResponse;
  tolvatest::TestHTTPServer server;
  // A message name of 2 GiB, in the old header form (13 bytes in all).
  server.route("POST", "/name", TestResponse::ok(std::string("\x7f\xff\xff\xff", 4) + "checkVers"));
  // A login whose token is declared 2 GiB long.
  server.route("POST", "/token", TestResponse::ok(replyHeader("authenticate") + std::string("\x0c\x00\x00\x0b\x00\x02", 6) +
                                                  be32(0x7fffffff)));
  // 50 million notebooks, declared in 30 bytes.
  server.route("POST", "/list", TestResponse::ok(replyHeader("listNotebooks") + std::string("\x0f\x00\x00\x0c", 4) +
                                                 be32(50000000)));
  // A field whose type byte names no type.
  server.route("POST", "/typeless", TestResponse::ok(replyHeader("checkVersion") + std::string("\x61\x00\x00\x01\x00", 5)));
  // The same inside a field the client skips: a record, a list and a map of no type.
  server.route("POST", "/skipped-typeless",
               TestResponse::ok(replyHeader("checkVersion") + std::string("\x0c\x00\x07\x61\x00\x01\x00", 7)));
  server.route("POST", "/skipped-list", TestResponse::ok(replyHeader("checkVersion") +
                                                         std::string("\x0f\x00\x07\x61", 4) + be32(1) + "\x00"));
  server.route("POST", "/skipped-map", TestResponse::ok(replyHeader("checkVersion") +
                                                        std::string("\x0d\x00\x07\x08\x61", 5) + be32(1) + "\x00"));
  auto flood = std::make_shared<NotebookFlood>();
  server.route("POST", "/flood", TestResponse::generated(flood));
  // A good answer (with a field the client skips), at once and a byte every 50 ms.
  const std::string yes = replyHeader("checkVersion") + std::string("\x0b\x00\x07", 3) + be32(100) +
                          std::string(100, 'p') + std::string("\x02\x00\x00\x01\x00", 5);
  server.route("POST", "/yes", TestResponse::ok(yes));
  server.route("POST", "/trickle", TestResponse::ok(yes).trickleBy(1, std::chrono::milliseconds(50)));
  auto user = [&](const char* path) { return EDAMClientFactory::userStore(*kit::URL::URLWithString(server.url(path))); };
  auto notes = [&](const char* path) { return EDAMClientFactory::noteStore(*kit::URL::URLWithString(server.url(path))); };
  EXPECT_TRUE(user("/yes")->checkVersion("x", 1, 16));
  // Each with a receive time-out of its own: the size bounds must act well
  // before the call's time runs out.
  struct Call {
    const char* name;
    int receiveMs;
    std::function<void()> run;
  };
  const std::vector<Call> calls = {
      {"name", 5000, [&] { user("/name")->checkVersion("x", 1, 16); }},
      {"token", 5000,
       [&] {
         EDAMAuthenticationResult result;
         user("/token")->authenticate(result, "a", "b", "c", "d");
       }},
      {"list", 5000,
       [&] {
         std::vector<EDAMNotebook> books;
         notes("/list")->listNotebooks(books, "t");
       }},
      {"flood", 5000,
       [&] {
         std::vector<EDAMNotebook> books;
         notes("/flood")->listNotebooks(books, "t");
       }},
      {"typeless", 5000, [&] { user("/typeless")->checkVersion("x", 1, 16); }},
      {"skipped typeless", 5000, [&] { user("/skipped-typeless")->checkVersion("x", 1, 16); }},
      {"skipped list", 5000, [&] { user("/skipped-list")->checkVersion("x", 1, 16); }},
      {"skipped map", 5000, [&] { user("/skipped-map")->checkVersion("x", 1, 16); }},
      {"trickle", 300, [&] { user("/trickle")->checkVersion("x", 1, 16); }},
  };
  server.route("POST", "/plain", TestResponse::ok(replyHeader("checkVersion") + std::string("\x0b\x00\x07", 3) + be32(100) +
                                std::string(100, 'p') + std::string("\x02\x00\x00\x01\x00", 5)));
  for (const Call& call : calls) {
    EDAMClientFactory::setTimeouts({1000, call.receiveMs, call.receiveMs});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(call.run(), apache::thrift::TException) << call.name;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Well inside the 20 s deadline of the size-bound calls, and well short of the 6.5 s the
    // trickled answer would take whole (its deadline is 1.2 s), with room for a loaded machine.
    EXPECT_LT(seconds, call.receiveMs >= 5000 ? 12.0 : 4.5) << call.name;
  }
  // The client stopped near the bound on an answer, whatever the socket buffers held.
  EXPECT_LT(flood->served(), 4u * EDAMClientFactory::kMaximumAnswerLength);
}

TEST(EDAMClientTest, CraftedAnswersCostBoundedMemoryAndTime) {
  const tolvatest::BoundedChildRun run = tolvatest::runBoundedChild(
      "test_share", "EDAMClientHostileChild.*", {std::string(kHostileChild) + "=1"}, size_t(768) << 20, 60);
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.killedForMemory) << run.peakResidentBytes;
  EXPECT_FALSE(run.killedForTime);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
