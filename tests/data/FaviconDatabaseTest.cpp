// The favicon store: which URLs make an icon file, the stock icons, and
// fetches against the loopback server (resizing, one per site, the failure
// cache, files that are not images).

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "data/DataTest.h"
#include "data/VeskFaviconDatabase.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/TestHTTPServer.h"
#include "support/TestImages.h"
#include "support/TestResponse.h"

namespace datatest {
namespace {

using tolva::VeskFaviconDatabase;
using tolvatest::TestHTTPServer;
using tolvatest::TestResponse;

// Encodes a width by height PNG whose pixels are all (255, 0, 0, 255). For pngOf(2, 2), n is 16
// bytes, and bytes 0, 3, 4, 7, 8, 11, 12 and 15 are set to 255.
std::string pngOf(double width, double height) {
  const size_t n = static_cast<size_t>(width * height * 4);
  std::vector<uint8_t> rgba(n, 0);
  for (size_t i = 0; i < n; i += 4) rgba[i] = rgba[i + 3] = 255;
  kit::Ref<kit::Data> png = kit::Image::imageWithPixels({width, height}, std::move(rgba))->pngData();
  return std::string(png->view());
}

// Whether two images show the same pixels.
bool samePicture(const kit::Image* a, const kit::Image* b) {
  // Two null images, or one null image, never count as the same.
  return a && b && a->pixelWidth() == b->pixelWidth() && a->pixelHeight() == b->pixelHeight() &&
         a->pixels() == b->pixels();
}

kit::Ref<kit::Image> bundlePicture(const std::string& name) {
  return kit::Image::imageWithContentsOfFile(kit::Bundle::mainBundle()->pathForResource(name, "png"));
}

class FaviconDatabaseTest : public DataTest {
 protected:
  static VeskFaviconDatabase* icons() { return VeskFaviconDatabase::getSharedInstance(); }
  static void settle() { VeskFaviconDatabase::waitForFetchesForTesting(); }
  // Builds a URL on this test's loopback server; by default the path is "/page".
  std::string page(const std::string& path = "/page") const { return server.url(path); }

  // Every test gets its own server, and so its own port, which is part of the site key.
  TestHTTPServer server;
};

TEST_F(FaviconDatabaseTest, OnlyPlainHostNamesMakeAFileName) {
  auto key = [](const std::string& url) { return VeskFaviconDatabase::siteKey(url).value_or("<none>"); };
  EXPECT_EQ(key("http://Example.COM/a/b?c"), "example.com");
  // Default ports 80 and 443 are dropped from the key, while any other port, such as 8080, stays
  // in it.
  EXPECT_EQ(key("http://example.com:80/"), "example.com");
  EXPECT_EQ(key("https://example.com:443/"), "example.com");
  EXPECT_EQ(key("http://example.com:8080/"), "example.com:8080");
  EXPECT_EQ(key("https://httpbin.org/get"), "httpbin.org");
  EXPECT_EQ(key("http://b\xC3\xBC" "cher.example/"), "xn--bcher-kva.example");
  // Empty labels, percent-encoded characters, a leading dot, an IPv6 literal, a scheme other than
  // http or https, and the empty URL all yield no key.
  EXPECT_EQ(key("http://a..b/"), "<none>");
  EXPECT_EQ(key("http://%2e%2e%2fetc/"), "<none>");
  EXPECT_EQ(key("http://a%2Fb.test/"), "<none>");
  EXPECT_EQ(key("http://.hidden/"), "<none>");
  EXPECT_EQ(key("http://[::1]:8080/"), "<none>");
  EXPECT_EQ(key("about:blank"), "<none>");
  EXPECT_EQ(key("file:///etc/passwd"), "<none>");
  EXPECT_EQ(key("data:text/plain,hi"), "<none>");
  EXPECT_EQ(key(""), "<none>");
  EXPECT_EQ(VeskFaviconDatabase::faviconPath("http://example.com:8080/"),
            kit::Paths::cachesDirectory() + "/favicon-example.com:8080.png");
  EXPECT_EQ(VeskFaviconDatabase::faviconPath("about:blank"), "");
  // extractBase keeps the host's case and drops the port, unlike siteKey.
  EXPECT_EQ(VeskFaviconDatabase::extractBase("http://Example.com:81/x").value_or(""), "Example.com");
  EXPECT_FALSE(VeskFaviconDatabase::extractBase("about:blank"));
}

TEST_F(FaviconDatabaseTest, ScriptsAndPagesWithoutASiteGetStockIconsAndNoFetch) {
  kit::Ref<kit::Image> js = bundlePicture("favicon-js");
  kit::Ref<kit::Image> plain = bundlePicture("favicon-default");
  ASSERT_TRUE(js && plain);
  // The javascript scheme is matched regardless of case, and the empty URL also gets the script
  // icon.
  EXPECT_TRUE(samePicture(icons()->getFavicon("JavaScript:alert(1)").get(), js.get()));
  EXPECT_TRUE(samePicture(icons()->getFavicon("javascript:void(0)").get(), js.get()));
  EXPECT_TRUE(samePicture(icons()->getFavicon("").get(), js.get()));
  EXPECT_TRUE(samePicture(icons()->getFavicon("about:blank").get(), plain.get()));
  EXPECT_TRUE(samePicture(icons()->getFavicon("file:///tmp/x.html").get(), plain.get()));
  EXPECT_TRUE(samePicture(icons()->getCancelFavicon().get(), bundlePicture("favicon-cancel").get()));
  EXPECT_TRUE(samePicture(icons()->getHistoryFavicon().get(), bundlePicture("favicon-history").get()));
  EXPECT_TRUE(samePicture(icons()->getFolderFavicon().get(), bundlePicture("favicon-folder").get()));
  settle();
  // No stock icon leads to a fetch or a request to the server.
  EXPECT_EQ(VeskFaviconDatabase::fetchCountForTesting(), 0);
  EXPECT_EQ(server.requestCount(), 0u);

  // The stock icons are remembered per bundle: another bundle shows its own.
  tolvatest::TempHome other;
  ASSERT_TRUE(kit::FileManager::createFile(other.path() + "/favicon-default.png", pngOf(3, 3)));
  const std::string resources = kit::Bundle::mainBundle()->bundlePath();
  // The stock icons are cached per bundle path. A different bundle yields its own 3-pixel-wide
  // default, and going back to the original path yields the original default again.
  kit::Bundle::setMainBundlePath(other.path());
  kit::Ref<kit::Image> replaced = icons()->getFavicon("about:blank");
  kit::Bundle::setMainBundlePath(resources);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->pixelWidth(), 3u);
  EXPECT_TRUE(samePicture(icons()->getFavicon("about:blank").get(), plain.get()));
}

TEST_F(FaviconDatabaseTest, AFetchedIconIsStoredAtSixteenPointsAndNeverFetchedAgain) {
  server.route("GET", "/favicon.ico", TestResponse::ok(pngOf(32, 32), "image/png"));
  EXPECT_FALSE(icons()->checkFavicon(page()));
  // The first request returns the default icon immediately and starts the fetch in the background.
  kit::Ref<kit::Image> first = icons()->getFavicon(page());
  EXPECT_TRUE(samePicture(first.get(), bundlePicture("favicon-default").get()));
  settle();
  // The icon is stored per site, so any path on the same host and port finds it.
  ASSERT_TRUE(icons()->checkFavicon(page("/elsewhere")));
  kit::Ref<kit::Image> stored = kit::Image::imageWithContentsOfFile(VeskFaviconDatabase::faviconPath(page()));
  ASSERT_TRUE(stored);
  // The 32 by 32 download is scaled down to 16 by 16 before it is stored.
  EXPECT_EQ(stored->size(), kit::Size(16, 16));
  kit::Ref<kit::Image> shown = icons()->getFavicon(page("/other"));
  EXPECT_TRUE(samePicture(shown.get(), stored.get()));
  // A site whose icon is already stored causes no second request, so the fetch count stays at 1.
  icons()->makeFaviconAvailable(page());
  settle();
  EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 1u);
  EXPECT_EQ(VeskFaviconDatabase::fetchCountForTesting(), 1);
}

TEST_F(FaviconDatabaseTest, ASixteenWideIconOfAnotherHeightIsKeptAsItIs) {
  server.route("GET", "/favicon.ico", TestResponse::ok(pngOf(16, 24), "image/png"));
  icons()->makeFaviconAvailable(page());
  settle();
  kit::Ref<kit::Image> stored = kit::Image::imageWithContentsOfFile(VeskFaviconDatabase::faviconPath(page()));
  ASSERT_TRUE(stored);
  // A width of 16 already fits, so the 16 by 24 image is stored without resizing.
  EXPECT_EQ(stored->size(), kit::Size(16, 24));
}

TEST_F(FaviconDatabaseTest, AnExistingIconFileIsNeverReplaced) {
  server.route("GET", "/favicon.ico", TestResponse::ok(pngOf(32, 32), "image/png"));
  const std::string path = VeskFaviconDatabase::faviconPath(page());
  // The file can only be written once the caches folder exists in the fresh home.
  kit::FileManager::createDirectory(kit::Paths::cachesDirectory());
  ASSERT_TRUE(kit::FileManager::createFile(path, pngOf(16, 16)));
  // The fetch is started directly with the site key; the file already there stops it before any
  // request is made.
  VeskFaviconDatabase::downloadFaviconInBackground(*VeskFaviconDatabase::siteKey(page()));
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(std::string(kit::FileManager::readFile(path)->view()), pngOf(16, 16));
}

TEST_F(FaviconDatabaseTest, AFailedSiteIsAskedAgainOnlyAfterAnHour) {
  server.route("GET", "/favicon.ico", TestResponse::withStatus(404, "none"));
  icons()->getFavicon(page());
  settle();
  // After a 404, the site is not asked again, whether the icon is requested again or made
  // available.
  icons()->getFavicon(page());
  icons()->makeFaviconAvailable(page());
  settle();
  EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 1u);
  EXPECT_FALSE(icons()->checkFavicon(page()));

  server.route("GET", "/favicon.ico", TestResponse::ok(pngOf(16, 16), "image/png"));
  // 3599 seconds is still inside the hour after the failure, so no request is made. Advancing 2
  // more seconds gives 3601, which lets the second request through, and this time it succeeds.
  kit::Clock::advance(3599);
  icons()->getFavicon(page());
  settle();
  EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 1u);
  kit::Clock::advance(2);
  icons()->getFavicon(page());
  settle();
  EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 2u);
  EXPECT_TRUE(icons()->checkFavicon(page()));
}

TEST_F(FaviconDatabaseTest, DataThatIsNoPictureOrTooLargeStoresNothing) {
  // A body that is HTML and not an image is not stored, even though it is labelled as an icon.
  server.route("GET", "/favicon.ico", TestResponse::ok("<html>not an icon</html>", "image/x-icon"));
  icons()->makeFaviconAvailable(page());
  settle();
  EXPECT_FALSE(icons()->checkFavicon(page()));

  TestHTTPServer big;
  // The body is kMaxIconBytes of filler plus a whole PNG, so it goes over the limit by the PNG's
  // size. The second server has its own port and therefore its own site key.
  std::string huge = pngOf(16, 16) + std::string(VeskFaviconDatabase::kMaxIconBytes, 'x');
  big.route("GET", "/favicon.ico", TestResponse::ok(huge, "image/png"));
  icons()->makeFaviconAvailable(big.url("/"));
  settle();
  EXPECT_FALSE(icons()->checkFavicon(big.url("/")));
  EXPECT_EQ(big.requestsFor("/favicon.ico").size(), 1u);
}

TEST_F(FaviconDatabaseTest, ASiteIsFetchedOnceAtATime) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  // The handler blocks until release is set, so all five calls below happen while the one fetch is
  // still running.
  server.route("GET", "/favicon.ico", [go](const tolvatest::RecordedRequest&) {
    go.wait();
    return TestResponse::ok(pngOf(16, 16), "image/png");
  });
  for (int i = 0; i < 5; ++i) {
    icons()->getFavicon(page("/" + std::to_string(i)));
    icons()->makeFaviconAvailable(page());
  }
  // Five pages on one site, each asked for twice, lead to a single fetch.
  EXPECT_EQ(VeskFaviconDatabase::fetchCountForTesting(), 1);
  release.set_value();
  settle();
  EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 1u);
  EXPECT_TRUE(icons()->checkFavicon(page()));
}

// At the program's end a fetch under way is cancelled rather than left to run
// while the exit takes down what it uses, and no new one starts.
TEST_F(FaviconDatabaseTest, StoppingCancelsAFetchUnderWayAndStartsNoMore) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  server.route("GET", "/favicon.ico", [go](const tolvatest::RecordedRequest&) {
    // wait_for limits the blocked handler to 60 seconds, so the server thread finishes even if
    // nothing releases it.
    go.wait_for(std::chrono::seconds(60));
    return TestResponse::ok(pngOf(16, 16), "image/png");
  });
  icons()->makeFaviconAvailable(page());
  // Waits until the request has reached the server, so stopFetches meets a fetch that is already
  // under way.
  ASSERT_TRUE(loop().runUntil([&] { return server.requestCount() > 0; }, 30));
  VeskFaviconDatabase::stopFetches(30);
  icons()->makeFaviconAvailable(server.url("localhost", "/other"));
  release.set_value();  // too late: the answer finds nobody
  settle();
  EXPECT_FALSE(icons()->checkFavicon(page()));
  // The call after stopFetches adds no fetch, and the answer that arrives after it stores nothing.
  EXPECT_EQ(VeskFaviconDatabase::fetchCountForTesting(), 1);
}

// A host that sends a byte now and then, never idle for the idle time-out, holds its slot of the
// pool only until the whole fetch's deadline.
TEST_F(FaviconDatabaseTest, AHostThatTricklesIsCutAtTheFetchDeadline) {
  using namespace std::chrono_literals;
  server.route("GET", "/favicon.ico",
               TestResponse::ok(pngOf(16, 16) + std::string(100000, 'x'), "image/png").trickleBy(1, 10ms));
  icons()->makeFaviconAvailable(page(), VeskFaviconDatabase::Site::Visited);
  ASSERT_TRUE(loop().runUntil([&] { return server.requestCount() > 0; }, 30));
  // settle runs on another thread, so this thread can keep advancing the virtual clock while
  // settle waits.
  std::future<void> ended = std::async(std::launch::async, [] { settle(); });
  // Time passes in steps well inside the idle time-out, with bytes arriving in each.
  double waited = 0;
  // Each 50 ms of real waiting adds a third of kFetchTimeout to virtual time. The loop ends when
  // settle returns, or after three deadlines as a limit.
  while (ended.wait_for(50ms) != std::future_status::ready && waited < 3 * VeskFaviconDatabase::kFetchDeadline) {
    kit::Clock::advance(VeskFaviconDatabase::kFetchTimeout / 3);
    waited += VeskFaviconDatabase::kFetchTimeout / 3;
  }
  // The fetch has to end within one step after kFetchDeadline.
  EXPECT_LE(waited, VeskFaviconDatabase::kFetchDeadline + VeskFaviconDatabase::kFetchTimeout / 3);
  server.stop();
  ended.wait();
  EXPECT_FALSE(icons()->checkFavicon(page()));
}

// The icon of a page the person has open comes the way the page came; that of a site only
// listed, perhaps never visited, over https only, and its failure there holds up no fetch of the
// page's own. A run without a window fetches no icon at all.
TEST_F(FaviconDatabaseTest, AListedSiteIsAskedOverHttpsOnlyAndAnOpenPagesSiteAsThePageCame) {
  server.route("GET", "/favicon.ico", TestResponse::ok(pngOf(16, 16), "image/png"));
  std::mutex mutex;
  std::vector<std::string> asked;
  VeskFaviconDatabase::setFetchAddressForTesting([&](const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex);
    asked.push_back(address);
    // Records every address that is asked, but only plain-http loopback addresses are passed on.
    // An https address is refused, and its fetch fails.
    return address.starts_with("http://127.0.0.1:") ? address : std::string();
  });
  const std::string origin = server.origin().substr(std::string("http://").size());
  // Without Visited the site is asked over https only; that fails here, so nothing is stored.
  icons()->getFavicon(page());
  settle();
  EXPECT_FALSE(icons()->checkFavicon(page()));
  // With Visited the site is asked the way the page came, over http, and the earlier https failure
  // does not hold this fetch back.
  icons()->getFavicon(page(), VeskFaviconDatabase::Site::Visited);
  settle();
  EXPECT_TRUE(icons()->checkFavicon(page()));
  icons()->getFavicon("http://listed.test:8080/a");
  icons()->getFavicon("HTTPS://secure.test/a", VeskFaviconDatabase::Site::Visited);
  icons()->getFavicon("ftp://files.test/a", VeskFaviconDatabase::Site::Visited);
  startEmpty();
  db()->addItem("Plain", "http://plain.test/", nullptr);
  settle();
  std::vector<std::string> expected = {"https://" + origin + "/favicon.ico", "http://" + origin + "/favicon.ico",
                                       "https://listed.test:8080/favicon.ico", "https://secure.test/favicon.ico",
                                       "https://files.test/favicon.ico", "https://plain.test/favicon.ico"};
  // Only the first two addresses have a fixed order. The four sites listed later may be asked in
  // any order, so both tails are sorted before they are compared.
  std::sort(expected.begin() + 2, expected.end());
  std::sort(asked.begin() + std::min<size_t>(2, asked.size()), asked.end());
  EXPECT_EQ(asked, expected);

  asked.clear();
  // With fetches disabled, not even the address hook is called.
  VeskFaviconDatabase::setFetchesEnabled(false);
  icons()->getFavicon("http://visited.test/", VeskFaviconDatabase::Site::Visited);
  icons()->makeFaviconAvailable("https://listed.test/");
  settle();
  VeskFaviconDatabase::setFetchesEnabled(true);
  EXPECT_TRUE(asked.empty());
}

// A photo-like JPEG: its coded data holds bytes 0xff (each followed by 0).
std::string noiseJPEG(size_t side) {
  std::vector<uint8_t> rgba(side * side * 4, 255);
  uint32_t state = 1;
  for (size_t i = 0; i < rgba.size(); ++i)
    if (i % 4 != 3) rgba[i] = uint8_t((state = state * 1103515245u + 12345u) >> 24);
  kit::Ref<kit::Image> image = kit::Image::imageWithPixels({double(side), double(side)}, std::move(rgba));
  return std::string(image->jpegData(0.9)->view());
}

// Icons as sites serve them: the size a file states costs nothing until it
// is known to fit an icon, and a drawing's cost is never taken on.
struct IconRow {
  const char* what;
  std::function<std::string()> bytes;
  // The expected stored size; the first four rows expect 16 by 16 and the rest expect nothing
  // stored.
  std::optional<kit::Size> stored;  // none: nothing is stored
};

const std::vector<IconRow>& iconRows() {
  namespace images = tolvatest::TestImages;
  // Built once, so the parent and every child see the same rows at the same indexes.
  static const std::vector<IconRow> rows = {
      {"a 32 x 32 PNG", [] { return pngOf(32, 32); }, kit::Size(16, 16)},
      {"a 48 x 48 ICO", [] { return images::ico(48, 48, 48); }, kit::Size(16, 16)},
      {"a one-pixel GIF", [] { return images::gif(1, 1, 1, 1); }, kit::Size(16, 16)},
      {"a 128 x 128 JPEG of noise", [] { return noiseJPEG(128); }, kit::Size(16, 16)},
      {"a PNG stating 8192 x 8192", [] { return images::png(8192, 8192); }, std::nullopt},
      {"an ICO entry stating 20000 x 20000", [] { return images::ico(20000, 20000, 0); }, std::nullopt},
      {"a GIF stating 8192 x 8192", [] { return images::gif(8192, 8192, 1, 1); }, std::nullopt},
      {"a GIF frame of 12000 x 12000", [] { return images::gif(16, 16, 12000, 12000); }, std::nullopt},
      {"a 1024 x 1024 JPEG of 20000 scans", [] { return images::progressiveJPEG(1024, 20000); }, std::nullopt},
      {"an SVG of blurred rectangles", [] { return images::blurredSVG(1500, 4); }, std::nullopt},
  };
  return rows;
}

// Passes a row index from the parent to the child process.
constexpr const char* kIconRowVariable = "TOLVA_FAVICON_ROW";

// The child of the case below: fetches the icon of one row and checks what it cost.
TEST_F(FaviconDatabaseTest, OneIconFetchedInAChild) {
  const char* index = std::getenv(kIconRowVariable);
  // Runs only when the parent has set the variable. A bad index makes at() throw, and the child
  // test then fails.
  if (!index) GTEST_SKIP() << "run by FaviconDatabaseTest.AnIconCostsWhatAnIconNeedsWhateverItStates only";
  const IconRow& row = iconRows().at(std::strtoul(index, nullptr, 10));
  // A decode that runs away is ended here, and the parent sees the signal.
  const rlimit cpu{20, 21};
  ASSERT_EQ(::setrlimit(RLIMIT_CPU, &cpu), 0);
  server.route("GET", "/favicon.ico", TestResponse::ok(row.bytes(), "image/x-icon"));
  auto cpuSeconds = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // User time plus system time: 1 s and 200000 µs of user time with 0 s and 300000 µs of system
    // time give 1.5.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const double start = cpuSeconds();
  // The memory peak is measured from here, so only the fetch and the decode count toward it.
  tolvatest::TestImages::resetPeakMemory();
  icons()->makeFaviconAvailable(page());
  settle();
  const size_t grown = tolvatest::TestImages::peakMemoryGrowth();
  const double spent = cpuSeconds() - start;
  EXPECT_EQ(server.requestsFor("/favicon.ico").size(), 1u);
  // 24 << 20 is 25165824 bytes, which is 24 MiB.
  EXPECT_LT(grown, size_t(24) << 20);
  EXPECT_LT(spent, 0.5);
  std::printf("%s: grown %zu KiB, %.3f s\n", row.what, grown >> 10, spent);
  // A row is stored exactly when the row expects a size.
  EXPECT_EQ(icons()->checkFavicon(page()), row.stored.has_value());
  kit::Ref<kit::Image> stored = kit::Image::imageWithContentsOfFile(VeskFaviconDatabase::faviconPath(page()));
  if (row.stored && stored) {
    EXPECT_EQ(stored->size(), *row.stored);
  }
}

TEST_F(FaviconDatabaseTest, AnIconCostsWhatAnIconNeedsWhateverItStates) {
  for (size_t i = 0; i < iconRows().size(); ++i) {
    // Runs this binary again with only the child test and its row index, so the CPU limit and the
    // memory peak apply to that row alone, and a row that crashes does not take the parent down
    // with it.
    const pid_t child = tolvatest::startSelfAsChild("test_data", "FaviconDatabaseTest.OneIconFetchedInAChild",
                                                    {std::string(kIconRowVariable) + "=" + std::to_string(i)});
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A pass needs a normal exit with status 0. A child ended by a signal, such as SIGXCPU,
    // reports the signal's number.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << iconRows()[i].what << (WIFSIGNALED(status) ? ": ended by signal " + std::to_string(WTERMSIG(status)) : "");
  }
}

TEST_F(FaviconDatabaseTest, AddingABookmarkFetchesItsSiteIcon) {
  server.route("GET", "/favicon.ico", TestResponse::ok(pngOf(16, 16), "image/png"));
  // The tree is emptied first, so the added bookmark is the only item that can start a fetch.
  startEmpty();
  db()->addItem("Loopback", page(), nullptr);
  settle();
  EXPECT_TRUE(icons()->checkFavicon(page()));
}

}  // namespace
}  // namespace datatest
