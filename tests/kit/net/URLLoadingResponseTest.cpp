/*
 * Checks how HTTP responses read their header fields and how content decoders undo gzip and
 * deflate codings. The `response` helper builds a 200 HTTP/1.1 response from a URL and a header
 * list. The tests then read the MIME type, charset, length, file name and status texts from it.
 * Decoders are driven one byte at a time through `decode` and then `finish`, so any state a
 * decoder carries between calls is exercised. A decoder is only handed out for codings that need
 * decoding.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "kit/foundation/String.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLContentDecoder.h"
#include "support/TestCodec.h"

using namespace kit;

namespace {

// Every response here has status 200 and version HTTP/1.1, so each test states only the URL and
// the headers.
Ref<HTTPURLResponse> response(const std::string& url, HTTPURLResponse::HeaderFields fields) {
  return HTTPURLResponse::responseWithURL(URL::URLWithString(url), 200, "HTTP/1.1", std::move(fields));
}

// Produces a deflate stream with no zlib header or trailer: the negative window bits ask zlib for
// raw output.
std::string rawDeflate(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // `compressBound` plus some slack leaves room for the whole stream, so the single `Z_FINISH`
  // call below completes it.
  std::string out(compressBound(text.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  // The buffer was sized for the worst case, so it is cut down to the bytes zlib actually wrote.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Feeds the coded bytes one at a time, the worst split a network can make.
std::optional<std::string> decodeBytewise(const char* coding, const std::string& coded) {
  // A null decoder and a failed decode both become `nullopt`, so each check compares against the
  // expected text or tests for failure.
  auto decoder = URLContentDecoder::decoderForContentEncoding(coding);
  if (!decoder) return std::nullopt;
  std::string out;
  for (char c : coded)
    if (!decoder->decode(&c, 1, &out)) return std::nullopt;
  // `finish` must succeed too. A body cut short can consist only of valid bytes, so its fault may
  // show up here and not in any `decode` call.
  if (!decoder->finish()) return std::nullopt;
  return out;
}

}  // namespace

TEST(URLLoadingResponse, HeaderFieldsGiveTypeLengthAndFileName) {
  // Header names are given in mixed case. The type is lower-cased and stripped of its parameters,
  // and the quoted charset is unquoted. The file name comes from the last path component,
  // percent-decoded and without the query.
  auto r = response("http://example.com/dir/report%20final.pdf?x=1",
                    {{"content-type", "Application/PDF ; charset=\"utf-8\"; q=1"},
                     {"Content-Length", "1234"},
                     {"X-Multi", "a"},
                     {"x-multi", "b"}});
  EXPECT_EQ(r->MIMEType(), "application/pdf");
  EXPECT_EQ(r->textEncodingName(), "utf-8");
  EXPECT_EQ(r->expectedContentLength(), 1234);
  EXPECT_EQ(r->suggestedFilename(), "report final.pdf");
  // The two differently cased `X-Multi` fields are joined with ", " in the order given. The lookup
  // name matches regardless of case.
  EXPECT_EQ(r->valueForHTTPHeaderField("X-MULTI"), "a, b");
  // `allHeaderFields` keeps the raw value, and it is found here under a different case than the
  // one it was given in.
  EXPECT_EQ(r->allHeaderFields()->get<String>("Content-Type")->str(), "Application/PDF ; charset=\"utf-8\"; q=1");
  EXPECT_TRUE(r->allHeaderFields()->get<String>("X-Multi"));

  // "12x" is not all digits, so the length is `kUnknownLength` rather than 12. An empty path gives
  // "Unknown", and a missing type gives octet-stream.
  auto bare = response("http://example.com/", {{"Content-Length", "12x"}});
  EXPECT_EQ(bare->MIMEType(), "application/octet-stream");
  EXPECT_EQ(bare->expectedContentLength(), URLResponse::kUnknownLength);
  EXPECT_EQ(bare->suggestedFilename(), "Unknown");
}

TEST(URLLoadingResponse, SuggestedFileNamesNeverLeaveTheFolder) {
  struct Case {
    std::string disposition, expected;
  };
  // The cases show several rules. `filename*` wins over `filename`. Slashes, backslashes and
  // control characters become "_". A bare ".." or a missing name gives "download". ISO-8859-1
  // bytes are converted to UTF-8, so %E9 becomes C3 A9. Invisible characters are dropped.
  for (const auto& c : std::vector<Case>{
           {"attachment; filename=\"plain.txt\"", "plain.txt"},
           {"attachment; filename=token.bin", "token.bin"},
           {"attachment; filename=\"a.txt\"; filename*=UTF-8''%E2%82%AC%20rates.txt", "\xE2\x82\xAC rates.txt"},
           {"attachment; filename=\"../../etc/passwd\"", ".._.._etc_passwd"},
           {"attachment; filename=\"..\"", "download"},
           {"attachment; filename=\"dir\\\\evil\"", "dir_evil"},
           {"attachment; filename=\"line\rbreak\"", "line_break"},
           {"inline", "download"},
           {"attachment; filename*=iso-8859-1'en'caf%E9.txt", "caf\xC3\xA9.txt"},
           // A right-to-left override would show "invoiceexe.pdf".
           {"attachment; filename*=UTF-8''invoice%E2%80%AEfdp.exe", "invoicefdp.exe"},
           {"attachment; filename=\"a\xE2\x80\x8B\xE2\x81\xA6" "b\xEF\xBB\xBF.txt\"", "ab.txt"},
       }) {
    auto r = response("http://example.com/download", {{"Content-Disposition", c.disposition}});
    EXPECT_EQ(r->suggestedFilename(), c.expected) << c.disposition;
  }
}

// Known codes have their own text. Other codes fall back to the text of their hundred class, for
// example 299 gives "success" and 451 gives "client error".
TEST(URLLoadingResponse, StatusTexts) {
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(200), "no error");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(404), "not found");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(299), "success");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(451), "client error");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(599), "server error");
}

TEST(URLLoadingResponse, DecoderHandlesEveryCodingAndSplit) {
  std::string text;
  // Builds about 12 KB of comma-separated values; for i=2, 15838 % 1000 gives "838". Fed
  // byte-wise, this means thousands of `decode` calls.
  for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919 % 1000) + ",";
  using tolvatest::TestCodec;
  EXPECT_EQ(decodeBytewise("gzip", TestCodec::gzip(text)), text);
  // Coding names match regardless of case, and the "x-" alias is accepted.
  EXPECT_EQ(decodeBytewise("X-GZIP", TestCodec::gzip(text)), text);
  EXPECT_EQ(decodeBytewise("deflate", TestCodec::deflate(text)), text);
  // "deflate" also takes a raw stream with no header, as made by `rawDeflate`.
  EXPECT_EQ(decodeBytewise("deflate", rawDeflate(text)), text);
  // Concatenated gzip members make one body.
  EXPECT_EQ(decodeBytewise("gzip", TestCodec::gzip("first ") + TestCodec::gzip("second")), "first second");
  // Broken and cut-off data are failures, not short bodies.
  std::string coded = TestCodec::gzip(text);
  // Only the first half of a valid stream: every byte decodes, so the failure must come from
  // `finish`.
  EXPECT_FALSE(decodeBytewise("gzip", coded.substr(0, coded.size() / 2)));
  // XOR with 0x55 flips four bits of one byte in the middle, and the decoder must report this as a
  // failure.
  coded[coded.size() / 2] ^= 0x55;
  EXPECT_FALSE(decodeBytewise("gzip", coded));
  EXPECT_FALSE(decodeBytewise("gzip", "plain text"));
  // Identity and unknown codings are passed on untouched.
  EXPECT_FALSE(URLContentDecoder::decoderForContentEncoding("identity"));
  EXPECT_FALSE(URLContentDecoder::decoderForContentEncoding("br"));
  // An empty coded body is an empty body.
  EXPECT_TRUE(URLContentDecoder::decoderForContentEncoding("gzip")->finish());
}
