// The web sharers' request, the XML reply reader, and the bound on every
// service answer the sharers keep in memory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/String.h"
#include "kit/net/URLError.h"
#include "share/core/ShareReply.h"
#include "share/oauth/OADataFetcher.h"
#include "share/services/ShareRequest.h"
#include "share/services/ShareXMLResponseParser.h"
#include "share/social/SNRequest.h"
#include "support/PseudoRandomBody.h"
#include "support/TestHTTPServer.h"

namespace {

using kit::Ref;
using tolva::ShareRequest;
using tolva::ShareXMLResponseParser;

// Flattens the parser's answer into a string the tests can compare. "<nil>" means nothing came
// back: no such element, empty input, or a document the parser would not read. A kit::String gives
// its text, and any other object gives "<dict>".
std::string valueOf(const std::string& element, const std::string& xml) {
  Ref<kit::Object> v = ShareXMLResponseParser::getValueForElement(element, kit::Data::dataWithString(xml).get());
  if (!v) return "<nil>";
  if (auto* s = dynamic_cast<kit::String*>(v.get())) return s->str();
  return "<dict>";
}

TEST(ShareXMLResponseParserTest, ValuesAttributesAndTheParsersQuirks) {
  EXPECT_EQ(valueOf("error", "<hash><request>/x</request><error>  Bad\ttoken  </error></hash>"), "<dict>")
      << "the end of \"error\" stores nothing: its attributes stay";
  // The padding around the request path is stripped. The newline checked just below survives only
  // because it follows the child's text.
  EXPECT_EQ(valueOf("request", "<hash><request>  /1/statuses.xml </request></hash>"), "/1/statuses.xml");
  // The 401 found inside the attributes stored at the start of "error".
  EXPECT_EQ(valueOf("code", "<errors><error code=\"401\">Could not authenticate</error></errors>"), "401");
  // A parent takes its last child's text and what followed it.
  EXPECT_EQ(valueOf("outer", "<outer><a>first</a><b>second</b>\n</outer>"), "second\n");
  // A self-closing element also yields its attributes dictionary, like error above, since it ends
  // with no text.
  EXPECT_EQ(valueOf("empty", "<r><empty/></r>"), "<dict>");
  // A well-formed document without the element gives nil; the next line shows a malformed one does
  // too.
  EXPECT_EQ(valueOf("missing", "<r><a>1</a></r>"), "<nil>");
  EXPECT_EQ(valueOf("a", "<r><a>1</a>"), "<nil>") << "not well-formed";
  EXPECT_EQ(valueOf("a", ""), "<nil>");
  // The predefined entity &amp; is still decoded, even though declared entities are refused below.
  EXPECT_EQ(valueOf("t", "<r><t>a &amp; b</t></r>"), "a & b");
}

TEST(ShareXMLResponseParserTest, EntitiesAreNeitherExpandedNorFetched) {
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
      "<r><v>&d;</v></r>";
  // Fully expanded, &d; would be 10 × 10 × 10 × 10 = 10,000 'a's. Whether the document is refused
  // ("<nil>") or the reference is left alone, no run of "aaaa" may appear. On failure the size is
  // printed, not the value.
  std::string v = valueOf("v", laughs);
  EXPECT_EQ(v.find("aaaa"), std::string::npos) << v.size();
  std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><v>&x;</v></r>";
  // The value must carry no text from the file the external entity names.
  EXPECT_EQ(valueOf("v", external).find("root"), std::string::npos);
}

// The lambda tests for refusal only, so a failing check never prints a huge value.
TEST(ShareXMLResponseParserTest, DeclarationsAndAnswersPastTheBoundsAreRefused) {
  // Compared whole, not printed: the values can be megabytes long.
  auto refused = [](const std::string& element, const std::string& xml) { return valueOf(element, xml) == "<nil>"; };
  // One entity referenced many times, as a refusal answer could carry it.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE errors [<!ENTITY big \"" + std::string(10000, 'x') +
                     "\">]><errors><error code=\"401\"><m>";
  for (int i = 0; i < 2000; ++i) bomb += "&big;";
  bomb += "</m></error></errors>";
  // The 401 attribute sits before any reference, yet "code" is nil as well: the whole document is
  // refused, not just the element that uses the entity.
  EXPECT_TRUE(refused("code", bomb));
  EXPECT_TRUE(refused("m", bomb));
  // Any declaration is refused before it can be used, even one nothing refers to; a bare
  // document type is not a declaration.
  EXPECT_TRUE(refused("t", "<!DOCTYPE r [<!ENTITY e \"v\">]><r><t>1</t></r>"));
  // An attribute-list declaration with a default value is refused like an entity declaration.
  EXPECT_TRUE(refused("t", "<!DOCTYPE r [<!ATTLIST t a CDATA \"d\">]><r><t>1</t></r>"));
  // A DOCTYPE with no internal subset parses as usual.
  EXPECT_EQ(valueOf("t", "<!DOCTYPE r><r><t>1</t></r>"), "1");

  // Thousands of attributes on one element, and an answer larger than any peer sends.
  std::string attributes = "<errors><error code=\"401\"";
  // 5000 attributes, a0 to a4999, each with an empty value, all on the one error element.
  for (int i = 0; i < 5000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
  attributes += ">no</error></errors>";
  EXPECT_TRUE(refused("code", attributes));
  // The text alone is kMaxAnswerBytes long, so with its 14 bytes of tags the document is past the
  // bound.
  const std::string large = "<r><t>" + std::string(ShareXMLResponseParser::kMaxAnswerBytes, 'y') + "</t></r>";
  EXPECT_TRUE(refused("t", large));

  // The text an element collects is bounded, whatever the parents that take it.
  std::string deep = "<r>";
  // Nests t under 100 levels p0..p99. Since a parent takes its last child's text, without a cap
  // each level could hold a copy of t's 200,001 characters.
  for (int i = 0; i < 100; ++i) deep += "<p" + std::to_string(i) + ">";
  deep += "<t>a" + std::string(200000, 'z') + "</t>";
  for (int i = 99; i >= 0; --i) deep += "</p" + std::to_string(i) + ">";
  deep += "</r>";
  // The parser is used directly here, so every stored value can be inspected, not just one
  // element's.
  kit::Ref<ShareXMLResponseParser> parser(new ShareXMLResponseParser(kit::Data::dataWithString(deep)));
  ASSERT_TRUE(parser->parse());
  size_t kept = 0;
  // Sums the lengths of every string value in the parsed result; dictionaries are skipped.
  parser->parsedResponse()->enumerate([&](kit::Object*, kit::Object* value, bool&) {
    if (auto* text = dynamic_cast<kit::String*>(value)) kept += text->str().size();
  });
  // 102 entries at most kMaxTextBytes each. Uncut, the copies would come to roughly 102 × 200,001
  // bytes.
  EXPECT_LE(kept, 102 * ShareXMLResponseParser::kMaxTextBytes) << "r, p0..p99 and t";
  const std::string cut = valueOf("t", deep);
  // t's own text stops at exactly kMaxTextBytes, out of the 200,001 characters sent.
  EXPECT_EQ(cut.size(), ShareXMLResponseParser::kMaxTextBytes);
  // The kept part begins with the leading 'a', so the bytes past the bound are the ones dropped.
  EXPECT_EQ(cut.substr(0, 2), "az") << "the text is cut at its end";
}

// The three Ref-counted sends below share one local server: /ok answers 200, /created 201, /empty
// 204, and /moved is routed for GET only, with a 401 and a body.
TEST(ShareRequestTest, PostsTheParamsAsGivenAndCountsOnly200And201) {
  tolvatest::TestHTTPServer server;
  server.route("POST", "/ok", tolvatest::TestResponse::ok("done"));
  server.route("POST", "/created", tolvatest::TestResponse::withStatus(201, "made"));
  server.route("POST", "/empty", tolvatest::TestResponse::withStatus(204));
  server.route("GET", "/moved", tolvatest::TestResponse::withStatus(401, "who?"));
  kit::RunLoop& loop = kit::RunLoop::main();
  std::string lastText;

  // Builds, starts and waits for one request. The callback captures shared_ptrs by value, so the
  // counters it writes stay valid whatever the request's lifetime. The lambda returns the pair
  // (success, status) and leaves the body in lastText.
  auto send = [&](const std::string& path, const std::string& params, const std::string& method = "POST",
                  Ref<kit::Dictionary> headers = nullptr) {
    auto finished = std::make_shared<int>(0);
    auto success = std::make_shared<bool>(false);
    auto status = std::make_shared<int>(-1);
    auto text = std::make_shared<std::string>();
    Ref<ShareRequest> r(new ShareRequest(
        kit::URL::URLWithString(server.url(path)), params,
        [=](ShareRequest& req) {
          ++*finished;
          *success = req.success();
          *status = req.statusCode();
          *text = req.getResult();
          EXPECT_EQ(req.error(), nullptr) << "an answer came";
        },
        method, false));
    r->setHeaderFields(headers);
    r->start();
    // Dropping the only local Ref means the later callback proves the request keeps itself alive
    // while it loads.
    r = nullptr;  // alive until it has reported
    EXPECT_TRUE(loop.runUntil([&] { return *finished > 0; }, 10));
    // Exactly one call: a request reports its end once, not once per event.
    EXPECT_EQ(*finished, 1);
    lastText = *text;
    return std::make_pair(*success, *status);
  };
  // The params are sent byte for byte as given: "%C3%A9" stays encoded, the space stays a space,
  // and "é" goes out as its two raw UTF-8 bytes.
  EXPECT_EQ(send("/ok", "a=%C3%A9&b=x y&c=é"), std::make_pair(true, 200));
  EXPECT_EQ(lastText, "done");
  const auto recorded = server.requests().back();
  EXPECT_EQ(recorded.body, "a=%C3%A9&b=x y&c=\xc3\xa9");
  // With no header fields set, a body gets the form-encoded content type.
  EXPECT_EQ(recorded.headers.value("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(send("/created", "x=1"), std::make_pair(true, 201));
  // A 204 is a 2xx answer, but success stays false: only 200 and 201 count.
  EXPECT_EQ(send("/empty", "x=1"), std::make_pair(false, 204));
  // Without params: a GET whatever the method, no body.
  EXPECT_EQ(send("/moved", "", "POST"), std::make_pair(false, 401));
  EXPECT_EQ(lastText, "who?");
  EXPECT_EQ(server.requests().back().method, "GET");

  Ref<kit::MutableDictionary> headers = kit::MutableDictionary::dictionary();
  headers->setObject(kit::String::string("application/json"), "Content-Type");
  // A Content-Type passed through setHeaderFields replaces the form default.
  send("/ok", "{}", "POST", headers);
  EXPECT_EQ(server.requests().back().headers.value("Content-Type"), "application/json");

  // The port is kept and the server stopped, so the next request is sent to a known closed port.
  uint16_t port = server.port();
  server.stop();
  auto finished = std::make_shared<bool>(false);
  // No start() call follows. This request and the web sharer fetcher below rely on the last
  // argument being true to run.
  Ref<ShareRequest> refused(new ShareRequest(
      kit::URL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/ok"), "x=1",
      [=](ShareRequest& req) {
        *finished = true;
        EXPECT_FALSE(req.success());
        EXPECT_EQ(req.statusCode(), 0);
        // The description carries the status, which is 0 when nothing answered.
        EXPECT_NE(req.description().find("response: 0"), std::string::npos);
        // No answer: the connection's error says why.
        ASSERT_TRUE(req.error());
        EXPECT_EQ(req.error()->domain(), "NSURLErrorDomain");
        EXPECT_EQ(req.error()->code(), -1004);
      },
      "POST", true));
  EXPECT_TRUE(loop.runUntil([&] { return *finished; }, 10));
}

// Each fetcher that keeps a service's answer in memory: an answer far longer
// than any service's ends the load as a failure at the one bound.
TEST(ShareRequestTest, EveryAnswerKeptInMemoryStopsAtTheBound) {
  tolvatest::TestHTTPServer server;
  auto longBody = std::make_shared<tolvatest::PseudoRandomBody>(16 * tolva::ShareReply::kMaximumLength);
  server.setFallback([longBody](const tolvatest::RecordedRequest&) {
    return tolvatest::TestResponse::generated(longBody).closeDelimited();
  });
  server.route("GET", "/short", tolvatest::TestResponse::ok(std::string(tolva::ShareReply::kMaximumLength, 'x')));
  kit::RunLoop& loop = kit::RunLoop::main();

  // One Outcome per load, shared by its callbacks and by the loop predicate that waits for done.
  struct Outcome {
    bool done = false;
    Ref<kit::Error> error;
    size_t kept = 0;
  };
  // Every OAuth fetch is signed with the consumer "k"/"s" and no token. The server does not check
  // the signature.
  auto signedRequest = [](const std::string& url) {
    return kit::make<tolva::OAMutableURLRequest>(kit::URL::URLWithString(url), kit::make<tolva::OAConsumer>("k", "s"),
                                                 nullptr, "", nullptr);
  };
  // Success marks the load done and keeps the length of the data handed over, 0 for null.
  auto ticketFinished = [](std::shared_ptr<Outcome> o) {
    return [o](tolva::OAServiceTicket&, kit::Data* d) {
      o->done = true;
      o->kept = d ? d->length() : 0;
    };
  };
  // Failure marks the load done and keeps the error, which the checks below match against
  // kDataLengthExceedsMaximum.
  auto ticketFailed = [](std::shared_ptr<Outcome> o) {
    return [o](tolva::OAServiceTicket&, kit::Error* e) {
      o->done = true;
      o->error = Ref<kit::Error>(e);
    };
  };
  // The length comes from the raw response, the end from requestDidLoad or
  // requestDidFailWithError.
  struct SocialDelegate : tolva::SNRequestDelegate {
    std::shared_ptr<Outcome> outcome;
    void requestDidFailWithError(tolva::SNRequest&, kit::Error* e) override {
      outcome->done = true;
      outcome->error = Ref<kit::Error>(e);
    }
    void requestDidLoadRawResponse(tolva::SNRequest&, kit::Data* d) override { outcome->kept = d ? d->length() : 0; }
    void requestDidLoad(tolva::SNRequest&, kit::Object*) override { outcome->done = true; }
  };
  // Each entry starts one load through a different fetcher. All report into the same Outcome
  // shape, so one loop checks them alike.
  const std::vector<std::pair<const char*, std::function<void(const std::string&, std::shared_ptr<Outcome>)>>> fetchers = {
      {"OAuth, asynchronous",
       [&](const std::string& url, std::shared_ptr<Outcome> o) {
         tolva::OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(signedRequest(url), ticketFinished(o),
                                                                          ticketFailed(o))
             ->start();
       }},
      {"OAuth, synchronous",
       [&](const std::string& url, std::shared_ptr<Outcome> o) {
         tolva::OADataFetcher::fetchDataWithRequest(signedRequest(url), ticketFinished(o), ticketFailed(o));
       }},
      {"web sharers",
       [&](const std::string& url, std::shared_ptr<Outcome> o) {
         // The Ref is dropped at once. The request must keep itself alive until its callback has
         // copied error and data length.
         Ref<ShareRequest>(new ShareRequest(
             kit::URL::URLWithString(url), "",
             [o](ShareRequest& r) {
               o->done = true;
               o->error = Ref<kit::Error>(r.error());
               o->kept = r.data() ? r.data()->length() : 0;
             },
             "GET", true));
       }},
      {"social network",
       [&](const std::string& url, std::shared_ptr<Outcome> o) {
         // The request does not keep its delegate: it is waited for here.
         SocialDelegate delegate;
         delegate.outcome = o;
         // The delegate is a stack object passed by raw pointer, so the loop runs here, inside its
         // scope, until the load ends.
         Ref<tolva::SNRequest> r = tolva::SNRequest::getRequestWithParams({}, "GET", &delegate, url);
         r->connect();
         EXPECT_TRUE(loop.runUntil([o] { return o->done; }, 20));
       }},
  };
  for (const auto& [name, fetch] : fetchers) {
    auto tooLong = std::make_shared<Outcome>();
    fetch(server.url("/long"), tooLong);
    EXPECT_TRUE(loop.runUntil([tooLong] { return tooLong->done; }, 20)) << name;
    // Too long an answer fails with the one length error and hands over no data at all, not a cut
    // prefix.
    EXPECT_TRUE(kit::URLError::is(tooLong->error.get(), kit::URLError::kDataLengthExceedsMaximum)) << name;
    EXPECT_EQ(tooLong->kept, 0u) << name;
    // An answer of exactly the bound is whole.
    auto whole = std::make_shared<Outcome>();
    fetch(server.url("/short"), whole);
    EXPECT_TRUE(loop.runUntil([whole] { return whole->done; }, 20)) << name;
    EXPECT_FALSE(whole->error) << name;
    // The bound is inclusive: kMaximumLength bytes arrive whole and without error.
    EXPECT_EQ(whole->kept, tolva::ShareReply::kMaximumLength) << name;
  }
}

}  // namespace
