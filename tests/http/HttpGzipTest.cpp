/*
 * Tests the gzip compressor and decompressor in memory, in pieces and from file to file. Results
 * are checked against an independent codec from the test support. File-to-file runs are checked to
 * leave no partial or temporary output on failure, with or without unnamed temporary files, and
 * even when the process is killed midway. That last check runs in a child copy of this test
 * binary. The gzip-bomb case reruns this binary under a memory cap of 256 MiB. Its child downloads
 * an answer that inflates to 300 MiB, once inflated on the fly and once at the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "http/HttpDataCompressor.h"
#include "http/HttpDataDecompressor.h"
#include "http/HttpErrorType.h"
#include "http/HttpZlibFile.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "http/HttpRequest.h"
#include "kit/foundation/URL.h"
#include "support/BoundedChild.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"
#include "support/TestCodec.h"
#include "support/TestHTTPServer.h"

using namespace tolva;
using kit::Data;
using kit::Error;
using kit::Ref;

namespace {

// Deterministic for a given seed. Text is built from repeated words, so it compresses well, and
// the result is cut to exactly `n` bytes, mid-word if need be.
std::string textBody(size_t n, unsigned seed = 7) {
  static const char* words[] = {"tolva ", "gzip ", "stream ", "window ", "31 ", "47 ", "\n", "header "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 8];
  s.resize(n);
  return s;
}

// Pseudo-random bytes that barely compress, so the coded form stays close to `n` bytes.
std::string randomBytes(size_t n, unsigned seed = 3) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// The names in `folder`, sorted.
std::vector<std::string> sortedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(HttpGzip, RoundTripOfThreeLettersStartsWithGzipMagic) {
  Ref<Error> e;
  Ref<Data> z = HttpDataCompressor::compressData(Data::dataWithString("abc"), &e);
  ASSERT_TRUE(z) << e->description();
  ASSERT_GE(z->length(), 2u);
  EXPECT_EQ(z->bytes()[0], 0x1f);
  EXPECT_EQ(z->bytes()[1], 0x8b);
  // value_or("?") makes a failed decode compare unequal instead of throwing.
  EXPECT_EQ(tolvatest::TestCodec::gunzip(z->view()).value_or("?"), "abc");
  Ref<Data> back = HttpDataDecompressor::uncompressData(z, &e);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toString(), "abc");
}

TEST(HttpGzip, EmptyInputGivesNothingAndNoError) {
  // The error starts non-null, so passing shows that empty input clears it.
  Ref<Error> e = Error::errorWithDomain("x", 1);
  EXPECT_FALSE(HttpDataCompressor::compressData(kit::make<Data>(), &e));
  EXPECT_FALSE(e);
  e = Error::errorWithDomain("x", 1);
  EXPECT_FALSE(HttpDataDecompressor::decompressor()->uncompressBytes(nullptr, 0, &e));
  EXPECT_FALSE(e);
}

TEST(HttpGzip, DecompressorAcceptsGzipAndZlibInput) {
  const std::string body = textBody(100000);
  for (auto coded : {tolvatest::TestCodec::gzip(body), tolvatest::TestCodec::deflate(body)}) {
    Ref<Error> e;
    Ref<Data> out = HttpDataDecompressor::uncompressData(Data::dataWithString(coded), &e);
    ASSERT_TRUE(out) << e->description();
    EXPECT_EQ(out->toString(), body);
  }
}

TEST(HttpGzip, ChunksSplitAtRandomPointsInflateToTheWhole) {
  // One-byte pieces and high-ratio input both need the output buffer to grow.
  const std::string body = std::string(3 << 20, 'a') + textBody(200000);
  const std::string coded = tolvatest::TestCodec::gzip(body);
  std::mt19937 rng(11);
  for (int round = 0; round < 3; ++round) {
    Ref<HttpDataDecompressor> d = HttpDataDecompressor::decompressor();
    std::string out;
    size_t at = 0;
    while (at < coded.size()) {
      // Round 0 feeds one byte at a time through the first 2000 bytes, where the gzip header lies,
      // then pieces of up to 70000 bytes. Rounds 1 and 2 feed pieces of 1 to 5000 bytes.
      size_t n = round == 0 ? 1 : 1 + rng() % 5000;
      if (round == 0 && at > 2000) n = 1 + rng() % 70000;
      // Clamps the last piece to what remains.
      n = std::min(n, coded.size() - at);
      Ref<Error> e;
      Ref<Data> piece = d->uncompressBytes(reinterpret_cast<const uint8_t*>(coded.data() + at), n, &e);
      ASSERT_TRUE(piece) << e->description();
      out += piece->toString();
      at += n;
    }
    EXPECT_TRUE(d->streamEnded());
    EXPECT_EQ(out.size(), body.size());
    // EXPECT_TRUE keeps a failure from printing two multi-megabyte strings.
    EXPECT_TRUE(out == body);
  }
}

TEST(HttpGzip, CompressorFedInPiecesMakesOneStream) {
  const std::string body = randomBytes(70000) + textBody(300000);
  Ref<HttpDataCompressor> c = HttpDataCompressor::compressor();
  std::string coded;
  size_t at = 0;
  while (at < body.size()) {
    // The first piece is 1 byte, then 33333-byte pieces. The finish flag is set only on the piece
    // that reaches the end of the 370,000-byte input.
    size_t n = std::min<size_t>(at == 0 ? 1 : 33333, body.size() - at);
    Ref<Error> e;
    Ref<Data> piece = c->compressBytes(reinterpret_cast<const uint8_t*>(body.data() + at), n, &e,
                                       at + n == body.size());
    ASSERT_TRUE(piece) << e->description();
    coded += piece->toString();
    at += n;
  }
  EXPECT_EQ(tolvatest::TestCodec::gunzip(coded).value_or("?"), body);
}

TEST(HttpGzip, ADecompressorClosedAndSetUpAgainInflatesANewStream) {
  Ref<HttpDataDecompressor> d = HttpDataDecompressor::decompressor();
  for (const char* body : {"first body", "second body"}) {
    const std::string coded = tolvatest::TestCodec::gzip(body);
    Ref<Error> e;
    Ref<Data> out = d->uncompressBytes(reinterpret_cast<const uint8_t*>(coded.data()), coded.size(), &e);
    ASSERT_TRUE(out) << body;
    EXPECT_EQ(out->toString(), body);
    // Once a whole stream is inflated, closing, the ready check and a fresh setup all report no
    // error or false. Only after setupStream does the same object inflate the next stream.
    EXPECT_FALSE(d->closeStream());
    EXPECT_FALSE(d->streamReady());
    EXPECT_FALSE(d->setupStream());
  }
}

TEST(HttpGzip, CorruptAndCutOffInputFailWithCode11) {
  std::string coded = tolvatest::TestCodec::gzip(textBody(50000));
  std::string corrupt = coded;
  // Bytes 20 and 21 lie past the 10-byte gzip header, in the deflate data.
  corrupt[20] ^= 0x55;
  corrupt[21] ^= 0x55;
  Ref<Error> e;
  EXPECT_FALSE(HttpDataDecompressor::uncompressData(Data::dataWithString(corrupt), &e));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->domain(), kHttpRequestErrorDomain);
  EXPECT_EQ(e->code(), kCompressionError);
  EXPECT_EQ(e->localizedDescription().rfind("Decompression of data failed with code ", 0), 0u);

  e = nullptr;
  EXPECT_FALSE(HttpDataDecompressor::uncompressData(Data::dataWithString(coded.substr(0, coded.size() / 2)), &e));
  ASSERT_TRUE(e);
  // Zlib's Z_BUF_ERROR is -5: the input ended before the stream did.
  EXPECT_EQ(e->localizedDescription(), "Decompression of data failed with code -5");
}

TEST(HttpGzip, FileToFileBothWaysIncludingAnExactChunkSizedSource) {
  tolvatest::TempHome home;
  const std::string dir = kit::Paths::temporaryDirectory();
  // 262144 bytes is exactly 256 KiB, the chunk size in the test's name. 524305 is two chunks plus
  // 17 bytes, and 1 is a single byte.
  for (size_t size : {size_t(262144), size_t(262144 * 2 + 17), size_t(1)}) {
    const std::string body = textBody(size, static_cast<unsigned>(size));
    ASSERT_TRUE(kit::FileManager::writeFile(dir + "/src", body));
    Ref<Error> e;
    ASSERT_TRUE(HttpDataCompressor::compressDataFromFile(dir + "/src", dir + "/src.gz", &e)) << e->description();
    Ref<Data> coded = kit::FileManager::readFile(dir + "/src.gz");
    ASSERT_TRUE(coded);
    EXPECT_EQ(tolvatest::TestCodec::gunzip(coded->view()).value_or("?"), body) << size;
    ASSERT_TRUE(HttpDataDecompressor::uncompressDataFromFile(dir + "/src.gz", dir + "/back", &e));
    EXPECT_EQ(kit::FileManager::readFile(dir + "/back")->toString(), body);
  }
}

TEST(HttpGzip, MissingSourceFailsAndLeavesNoDestination) {
  tolvatest::TempHome home;
  const std::string dir = kit::Paths::temporaryDirectory();
  Ref<Error> e;
  EXPECT_FALSE(HttpDataCompressor::compressDataFromFile(dir + "/none", dir + "/out.gz", &e));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code(), kCompressionError);
  EXPECT_EQ(e->localizedDescription(), "Compression of " + dir + "/none failed the file does not exist");
  EXPECT_FALSE(kit::FileManager::fileExists(dir + "/out.gz"));

  EXPECT_FALSE(HttpDataDecompressor::uncompressDataFromFile(dir + "/none", dir + "/out", &e));
  EXPECT_EQ(e->localizedDescription(), "Decompression of " + dir + "/none failed the file does not exist");
}

TEST(HttpGzip, TruncatedSourceFileIsAnErrorNotAShorterBody) {
  tolvatest::TempHome home;
  const std::string dir = kit::Paths::temporaryDirectory();
  const std::string coded = tolvatest::TestCodec::gzip(randomBytes(400000));
  // The last 100 bytes, including the gzip trailer, are cut off.
  ASSERT_TRUE(kit::FileManager::writeFile(dir + "/cut.gz", coded.substr(0, coded.size() - 100)));
  Ref<Error> e;
  EXPECT_FALSE(HttpDataDecompressor::uncompressDataFromFile(dir + "/cut.gz", dir + "/out", &e));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code(), kCompressionError);
  EXPECT_FALSE(kit::FileManager::fileExists(dir + "/out"));

  // A destination that cannot take the bytes (a file size limit) names itself and goes too.
  ASSERT_TRUE(kit::FileManager::writeFile(dir + "/whole.gz", coded));
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
  // process.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // A 100,000-byte limit is far below the 400,000 inflated bytes.
  small.rlim_cur = 100000;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool ok = HttpDataDecompressor::uncompressDataFromFile(dir + "/whole.gz", dir + "/big", &e);
  // The limit and the signal handler are restored before any assertion can return early.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->localizedDescription(), "Decompression of " + dir + "/whole.gz failed because we were unable to write "
                                       "to the destination data file at " + dir + "/big");
  EXPECT_FALSE(kit::FileManager::fileExists(dir + "/big"));
}

TEST(HttpGzip, WithoutUnnamedFilesANamedTemporaryBecomesTheOutputOrGoes) {
  tolvatest::TempHome home;
  const std::string folder = kit::Paths::temporaryDirectory() + "/named";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Forces named temporary files, so leftovers would show up in the folder listing.
  HttpZlibFile::setUnnamedFilesForTesting(false);
  const std::string body = textBody(300000, 5);
  ASSERT_TRUE(kit::FileManager::writeFile(folder + "/src", body));
  Ref<Error> e;
  const bool compressed = HttpDataCompressor::compressDataFromFile(folder + "/src", folder + "/src.gz", &e);
  const bool inflated = HttpDataDecompressor::uncompressDataFromFile(folder + "/src.gz", folder + "/back", &e);
  // Only the three expected names remain, so no temporary outlived either run.
  const std::vector<std::string> afterBoth = sortedNames(folder);
  // Plain text, not gzip, under a .gz name, so inflating it fails.
  ASSERT_TRUE(kit::FileManager::writeFile(folder + "/cut.gz", body.substr(0, 1000)));
  const bool cut = HttpDataDecompressor::uncompressDataFromFile(folder + "/cut.gz", folder + "/out", &e);
  // Restored before the assertions, so an early ASSERT return cannot leave the switch off for
  // later tests.
  HttpZlibFile::setUnnamedFilesForTesting(true);
  EXPECT_TRUE(compressed);
  ASSERT_TRUE(inflated);
  EXPECT_EQ(kit::FileManager::readFile(folder + "/back")->toString(), body);
  EXPECT_EQ(afterBoth, (std::vector<std::string>{"back", "src", "src.gz"}));
  EXPECT_FALSE(cut);
  // The failed inflate left no "out" and no temporary.
  EXPECT_EQ(sortedNames(folder), (std::vector<std::string>{"back", "cut.gz", "src", "src.gz"}));
}

namespace {
// Environment variable that tells the child which folder to use. Without it the child case skips.
constexpr const char* kInflateChildFolder = "TOLVA_INFLATE_CHILD_FOLDER";
}  // namespace

// The child of the case below: runs the file loop until it kills itself, two blocks into the output.
// (The source is a regular file: sources that are not are refused before any byte is read.)
TEST(HttpGzipInflateChild, InflatesUntilKilled) {
  const char* folder = std::getenv(kInflateChildFolder);
  if (!folder) GTEST_SKIP() << "run by HttpGzip.AnInflateKilledMidwayLeavesNoFileBehind only";
  int blocks = 0;
  HttpZlibFile::Stream stream;
  stream.feed = [&](const uint8_t* bytes, size_t length, size_t, const HttpZlibFile::Writer& write, Ref<Error>*) {
    // The process kills itself on the third block, after two blocks have been written to the
    // output.
    if (++blocks == 3) ::raise(SIGKILL);
    return write(*kit::Data::dataWithBytes(bytes, length));
  };
  // Never ending, never failing and never closing with an error, the loop runs until the signal.
  stream.ended = [] { return false; };
  stream.check = [] { return Ref<Error>(); };
  stream.close = [] { return Ref<Error>(); };
  Ref<Error> e;
  HttpZlibFile::run(std::string(folder) + "/in.gz", std::string(folder) + "/out", "Decompression", stream, &e);
}

TEST(HttpGzip, AnInflateKilledMidwayLeavesNoFileBehind) {
  tolvatest::TempHome home;
  const std::string folder = kit::Paths::temporaryDirectory() + "/inflate";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // 4 << 20 is 4 MiB of random bytes, enough input for more than two blocks.
  ASSERT_TRUE(kit::FileManager::writeFile(folder + "/in.gz", tolvatest::TestCodec::gzip(randomBytes(4 << 20))));

  // Reruns this test binary with a filter for the child case only, passing the folder through the
  // environment.
  const pid_t child = tolvatest::startSelfAsChild("test_http", "HttpGzipInflateChild.*",
                                                  {std::string(kInflateChildFolder) + "=" + folder});
  ASSERT_GE(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child must have died by signal, not by exiting.
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_FALSE(kit::FileManager::fileExists(folder + "/out"));
  // The next inflate to that destination finds nothing of the killed one's in its way.
  const std::string whole = kit::Paths::temporaryDirectory() + "/whole.gz";
  ASSERT_TRUE(kit::FileManager::writeFile(whole, tolvatest::TestCodec::gzip("complete")));
  Ref<Error> e;
  ASSERT_TRUE(HttpDataDecompressor::uncompressDataFromFile(whole, folder + "/out", &e));
  // Only the source and the new output remain; nothing of the killed run's is left.
  EXPECT_EQ(sortedNames(folder), (std::vector<std::string>{"in.gz", "out"}));
  EXPECT_EQ(kit::FileManager::readFile(folder + "/out")->toString(), "complete");
}

namespace {

constexpr const char* kBombCase = "TOLVA_GZIP_BOMB_CASE";
// 300 << 20 is 314,572,800 bytes once inflated.
constexpr uint64_t kBombInflated = uint64_t(300) << 20;

// A gzip stream of `length` zero bytes, made without ever holding them: about a thousandth as long.
std::string gzippedZeros(uint64_t length) {
  z_stream z{};
  // Window bits 31 is 15 plus 16, which makes zlib write a gzip wrapper rather than a zlib one.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> zeros(1 << 20, 0), out(1 << 16);
  std::string gz;
  for (uint64_t left = length;;) {
    // One 1 MiB buffer of zeros is fed over and over, so the full length is never held in memory.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    left -= n;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(n);
    // Only the last slice finishes the stream. A length of 0 finishes at once with an empty body.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, flush);
      gz.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (status == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return gz;
}

}  // namespace

// The child of the case below: downloads to a file a gzip answer that inflates a thousandfold,
// inflated on the fly or once it is whole.
TEST(HttpGzipBombChild, DownloadsToAFile) {
  const char* which = std::getenv(kBombCase);
  if (!which) GTEST_SKIP() << "run by HttpGzip.AGzipDownloadToAFileInflatesInBoundedSteps only";
  tolvatest::TempHome home;
  tolvatest::TestHTTPServer server;
  server.route("GET", "/bomb.bin",
               tolvatest::TestResponse::ok(gzippedZeros(kBombInflated), "application/octet-stream")
                   .header("Content-Encoding", "gzip"));
  Ref<HttpRequest> r = HttpRequest::requestWithURL(kit::URL::URLWithString(server.url("/bomb.bin")));
  const std::string out = kit::Paths::temporaryDirectory() + "/bomb.bin";
  r->setDownloadDestinationPath(out);
  // Any value other than "at the end" selects inflating on the fly.
  r->setShouldWaitToInflateCompressedResponses(std::string(which) == "at the end");
  r->startSynchronous();
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(kit::FileManager::fileSize(out).value_or(0), kBombInflated);
}

TEST(HttpGzip, AGzipDownloadToAFileInflatesInBoundedSteps) {
  // 300 MB from 300 KB: inflated a 256 KB read at a time, the child would pass 256 MB (the
  // sanitizer's build needs about 130 MB to run it in bounded steps).
  // What the sanitizer keeps of freed memory would be counted too; the options already set stay.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  // Keeps any inherited sanitizer options and appends smaller quarantine sizes, so freed memory
  // held back by the sanitizer does not count toward the cap.
  const std::string asan = std::string("ASAN_OPTIONS=") + (inherited ? std::string(inherited) + ":" : "") +
                           "quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
  for (const char* which : {"on the fly", "at the end"}) {
    // Each mode runs in a child killed past 256 MiB resident or 60 seconds. Both must exit cleanly
    // with status 0.
    const tolvatest::BoundedChildRun run = tolvatest::runBoundedChild(
        "test_http", "HttpGzipBombChild.*", {std::string(kBombCase) + "=" + which, asan},
        size_t(256) << 20, 60);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.killedForMemory) << which << ": " << (run.peakResidentBytes >> 20) << " MB";
    EXPECT_FALSE(run.killedForTime) << which;
    EXPECT_TRUE(run.exited && run.exitStatus == 0) << which;
  }
}
