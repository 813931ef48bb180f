// Form bodies byte for byte, as the loopback server receives them.

#include "http/HttpFormDataRequest.h"
#include "http/HttpRequestTestSupport.h"
#include "support/TestHTTPServer.h"

using namespace tolva;
using namespace tolvatest;
using kit::Ref;

namespace {

// Each test builds requests against a loopback server whose "/form" route answers with a fixed
// body. Assertions look at the bytes that server recorded.
class HttpFormDataRequestTest : public HttpRequestTest {
 protected:
  void SetUp() override {
    HttpRequestTest::SetUp();
    server.route("*", "/form", TestResponse::ok("thanks"));
  }
  // Any method on "/form" reaches the route set in SetUp.
  Ref<HttpFormDataRequest> form() { return HttpFormDataRequest::requestWithURL(U(server.url("/form"))); }
  // The streamed error text is only evaluated when the expectation fails, so it is never read from
  // a null error. With no recorded request, an empty RecordedRequest is returned.
  RecordedRequest send(HttpFormDataRequest* r) {
    r->startSynchronous();
    EXPECT_FALSE(r->error()) << r->error()->localizedDescription();
    auto last = server.lastRequest();
    return last ? *last : RecordedRequest{};
  }
  // Built from data() and size(), so embedded zero bytes are kept.
  static Ref<kit::Data> bytes(const std::string& s) { return kit::Data::dataWithBytes(s.data(), s.size()); }

  // Declared after the fixture's base, so the server is torn down before the base.
  TestHTTPServer server;
};

TEST_F(HttpFormDataRequestTest, URLEncodedFieldsAreEscapedAndJoined) {
  Ref<HttpFormDataRequest> r = form();
  // addPostValue takes the value first and the key second, so this sends "a=1".
  r->addPostValue("1", "a");
  r->addPostValue("x y", "b");
  r->addPostValue("&=+/~*\xc3\xbc", "c&d");
  RecordedRequest seen = send(r);
  EXPECT_EQ(seen.method, "POST");
  // A space is escaped as %20, not "+", and reserved characters in keys and values are
  // percent-escaped alike.
  EXPECT_EQ(seen.body, "a=1&b=x%20y&c%26d=%26%3D%2B%2F%7E%2A%C3%BC");
  EXPECT_EQ(seen.headers.value("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(seen.headers.value("Content-Length"), std::to_string(seen.body.size()));

  Ref<HttpFormDataRequest> latin = form();
  latin->setStringEncoding(HttpRequest::kISOLatin1StringEncoding);
  latin->addPostValue("\xc3\xbc\xe2\x82\xac", "k");
  // A character the encoding has no place for is left out.
  EXPECT_EQ(send(latin).body, "k=%FC");

  // Any encoding the system can write is used and named; one it cannot write fails clearly.
  Ref<HttpFormDataRequest> sjis = form();
  // An encoding given only by number must still be written and named in the header.
  sjis->setStringEncoding(8);
  sjis->addPostValue("\xe6\x97\xa5\xe6\x9c\xac", "k");
  RecordedRequest sjisSeen = send(sjis);
  EXPECT_EQ(sjisSeen.body, "k=%93%FA%96%7B");
  EXPECT_EQ(sjisSeen.headers.value("Content-Type"), "application/x-www-form-urlencoded; charset=shift_jis");
  Ref<HttpFormDataRequest> koi = form();
  koi->setStringEncoding(HttpRequest::encodingForCharsetName("KOI8-R"));
  koi->setPostFormat(MultipartFormDataPostFormat);
  koi->addPostValue("\xd0\xb4\xd0\xb0", "k");
  RecordedRequest koiSeen = send(koi);
  // The field's value is written in KOI8-R inside the multipart part, right after the blank line
  // that ends the part headers.
  EXPECT_NE(koiSeen.body.find("\r\n\r\n\xc4\xc1\r\n"), std::string::npos);
  EXPECT_EQ(koiSeen.headers.value("Content-Type").rfind("multipart/form-data; charset=koi8-r; boundary=", 0), 0u);
  // Windows code pages go by their registered labels.
  EXPECT_EQ(HttpRequest::charsetNameForEncoding(11), "windows-1251");
  EXPECT_EQ(HttpRequest::charsetNameForEncoding(HttpRequest::kWindowsCP1252StringEncoding), "windows-1252");
  EXPECT_EQ(HttpRequest::charsetNameForEncoding(30), "macintosh");
  const size_t before = server.requestCount();
  Ref<HttpFormDataRequest> unknown = form();
  // In the expected message the same number appears in decimal: 0x7eadbeef is 2125315823.
  unknown->setStringEncoding(0x7eadbeef);
  unknown->addPostValue("v", "k");
  unknown->startSynchronous();
  ASSERT_TRUE(unknown->error());
  EXPECT_EQ(unknown->error()->code(), kInternalErrorWhileBuildingRequestType);
  EXPECT_EQ(unknown->error()->localizedDescription(), "The form cannot be sent: text encoding 2125315823 cannot be written");
  // Failing while building sends nothing, so the server's count is unchanged.
  EXPECT_EQ(server.requestCount(), before);
  // Nor is one that writes the body's ASCII structure otherwise.
  for (const char* wide : {"UTF-16", "UTF-16LE", "UTF-32BE"}) {
    for (auto format : {URLEncodedPostFormat, MultipartFormDataPostFormat}) {
      Ref<HttpFormDataRequest> r = form();
      r->setStringEncoding(HttpRequest::encodingForCharsetName(wide));
      r->setPostFormat(format);
      r->addPostValue("v", "k");
      r->startSynchronous();
      ASSERT_TRUE(r->error()) << wide;
      EXPECT_EQ(r->error()->code(), kInternalErrorWhileBuildingRequestType);
    }
  }
  // Six failed builds, three encodings by two formats, none of which reached the server.
  EXPECT_EQ(server.requestCount(), before);

  // setPostValue leaves one field with the key, placed last.
  Ref<HttpFormDataRequest> set = form();
  set->addPostValue("1", "dup");
  set->addPostValue("x", "other");
  set->addPostValue("2", "dup");
  // Both earlier "dup" entries are removed and the new one is appended. The result is
  // "other=x&dup=3", not a replacement in first place.
  set->setPostValue("3", "dup");
  EXPECT_EQ(send(set).body, "other=x&dup=3");
}

TEST_F(HttpFormDataRequestTest, ABodyThatCannotBeReadFailsTheRequestAndNothingIsSent) {
  const size_t before = server.requestCount();
  const std::string folder = tmp("a-folder");
  // This folder later serves as a missing-or-folder body source and as an unwritable body file
  // path.
  kit::FileManager::createDirectory(folder);
  // A file part removed, or replaced by a folder, after it was added to the form.
  for (bool intoFolder : {false, true}) {
    const std::string path = tmp(intoFolder ? "turned.txt" : "removed.txt");
    kit::FileManager::writeFile(path, "file bytes\n");
    Ref<HttpFormDataRequest> r = form();
    r->addPostValue("v", "k");
    r->addFile(path, "upload");
    ASSERT_FALSE(r->error());
    // addFile succeeded while the file existed. The failure comes only when the body is built at
    // start.
    kit::FileManager::removeItem(path);
    if (intoFolder) kit::FileManager::createDirectory(path);
    r->startSynchronous();
    ASSERT_TRUE(r->error()) << intoFolder;
    EXPECT_EQ(r->error()->localizedDescription(), "No file exists at " + path);
  }
  // A body appended from a missing file or from a folder, kept in memory and streamed from disk.
  for (bool streamed : {false, true}) {
    for (const std::string& source : {tmp("nothing-here"), folder}) {
      Ref<HttpRequest> r = HttpRequest::requestWithURL(U(server.url("/form")));
      // Each source is tried with the body kept in memory and with the body streamed from a file
      // on disk.
      r->setShouldStreamPostDataFromDisk(streamed);
      r->appendPostData(bytes("head-"));
      r->appendPostDataFromFile(source);
      r->startSynchronous();
      ASSERT_TRUE(r->error()) << streamed << source;
      EXPECT_EQ(r->error()->code(), kInternalErrorWhileBuildingRequestType);
    }
  }
  // A body file that cannot be opened for writing drops nothing silently.
  Ref<HttpRequest> unwritable = HttpRequest::requestWithURL(U(server.url("/form")));
  unwritable->setShouldStreamPostDataFromDisk(true);
  // A folder cannot be opened as the body file, which fails as a file-management error, not a
  // build error.
  unwritable->setPostBodyFilePath(folder);
  unwritable->appendPostData(bytes("payload"));
  unwritable->startSynchronous();
  ASSERT_TRUE(unwritable->error());
  EXPECT_EQ(unwritable->error()->code(), kFileManagementError);
  // A streamed body whose file went away after it was built.
  Ref<HttpRequest> gone = HttpRequest::requestWithURL(U(server.url("/form")));
  gone->setShouldStreamPostDataFromDisk(true);
  gone->appendPostData(bytes("payload"));
  // Building the body first creates the streamed file. Removing that file before the start must
  // fail the request rather than send a short body.
  gone->buildPostBody();
  ASSERT_FALSE(gone->error());
  kit::FileManager::removeItem(gone->postBodyFilePath());
  gone->startSynchronous();
  ASSERT_TRUE(gone->error());
  // None of the failures in this test reached the server.
  EXPECT_EQ(server.requestCount(), before);
}

TEST_F(HttpFormDataRequestTest, MultipartBodyWithFieldsAndFileParts) {
  const std::string path = tmp("notes.txt");
  kit::FileManager::writeFile(path, "file bytes\n");
  Ref<HttpFormDataRequest> r = form();
  r->setPostFormat(MultipartFormDataPostFormat);
  r->addPostValue("v1", "f1");
  // Line breaks in a value are kept raw in multipart; only names and filenames are escaped.
  r->addPostValue("line one\r\nline two", "f2");
  r->addFile(path, "upload");
  // Without a filename or content type, data parts are sent as filename "file" and
  // application/octet-stream.
  r->addData(bytes(std::string("\0\x01\x02", 3)), "blob");
  // addData takes data, filename, content type, then key.
  r->addData(bytes("<svg/>"), "pic.svg", "image/svg+xml", "image");
  RecordedRequest seen = send(r);
  const std::string b = "0xKhTmLbOuNdArY";
  EXPECT_EQ(seen.headers.value("Content-Type"), "multipart/form-data; charset=utf-8; boundary=" + b);
  const std::string expected =
      "--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"f1\"\r\n\r\nv1\r\n--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"f2\"\r\n\r\nline one\r\nline two\r\n--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"upload\"; filename=\"notes.txt\"\r\nContent-Type: text/plain\r\n\r\n"
      "file bytes\n\r\n--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"blob\"; filename=\"file\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
      std::string("\0\x01\x02", 3) + "\r\n--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"image\"; filename=\"pic.svg\"\r\nContent-Type: image/svg+xml\r\n\r\n<svg/>"
      "\r\n--" + b + "--\r\n";
  EXPECT_EQ(seen.body, expected);
}

TEST_F(HttpFormDataRequestTest, OnlyFilesAndAFileSwitchesURLEncodingToMultipart) {
  Ref<HttpFormDataRequest> r = form();
  // The later setPostValue for "x" replaces this value, so only "kept" appears in the body.
  r->addPostValue("ignored?", "x");
  r->setPostValue("kept", "x");
  r->addData(bytes("A"), "one.bin", "application/x-a", "a");
  r->setData(bytes("B"), "b");
  // The format switches only when the body is built, so before send it is still URL-encoded.
  EXPECT_EQ(r->postFormat(), URLEncodedPostFormat);
  RecordedRequest seen = send(r);
  EXPECT_EQ(r->postFormat(), MultipartFormDataPostFormat);
  const std::string b = "0xKhTmLbOuNdArY";
  EXPECT_EQ(seen.body.rfind("--" + b + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nkept\r\n--" + b + "\r\n", 0), 0u);
  // The tail is "\r\n--", the boundary, then "--\r\n": 4 + 15 + 4 = 23 bytes, that is, b.size() +
  // 8.
  EXPECT_EQ(seen.body.substr(seen.body.size() - (b.size() + 8)), "\r\n--" + b + "--\r\n");

  Ref<HttpFormDataRequest> files = form();
  files->addData(bytes("1"), "a");
  files->addData(bytes("2"), "b");
  const std::string body = send(files).body;
  EXPECT_EQ(body.rfind("--" + b + "\r\n", 0), 0u);
  EXPECT_NE(body.find("1\r\n--" + b + "\r\nContent-Disposition"), std::string::npos);
  EXPECT_NE(body.find("2\r\n--" + b + "--\r\n"), std::string::npos);
}

TEST_F(HttpFormDataRequestTest, QuotesAndLineBreaksInNamesCannotBreakOutAndTheBoundaryNeverOccursInTheContent) {
  Ref<HttpFormDataRequest> r = form();
  r->setPostFormat(MultipartFormDataPostFormat);
  // The value holds the default boundary, so a different boundary must be chosen. The key holds a
  // quote and CRLF that must be escaped.
  r->addPostValue("value holding --0xKhTmLbOuNdArY--", "we\"ird\r\nX-Injected: 1");
  r->addData(bytes("data"), "a\".txt\r\n", "text/plain", "k");
  RecordedRequest seen = send(r);
  const std::string b = r->boundary();
  EXPECT_NE(b, "0xKhTmLbOuNdArY");
  EXPECT_EQ(seen.headers.value("Content-Type"), "multipart/form-data; charset=utf-8; boundary=" + b);
  EXPECT_NE(seen.body.find("name=\"we%22ird%0D%0AX-Injected: 1\"\r\n\r\n"), std::string::npos);
  EXPECT_NE(seen.body.find("filename=\"a%22.txt%0D%0A\"\r\n"), std::string::npos);
  // The boundary marks the parts and nothing else: four times (first, separator, last).
  size_t count = 0;
  // Two parts give one opening delimiter, one separator and one closing delimiter, so three
  // matches.
  for (size_t at = seen.body.find("--" + b); at != std::string::npos; at = seen.body.find("--" + b, at + 1)) ++count;
  EXPECT_EQ(count, 3u);

  // The same check reaches into files on disk.
  const std::string path = tmp("tricky.txt");
  // The file holds the default boundary line, so the boundary check must read file contents too.
  kit::FileManager::writeFile(path, "before\r\n--0xKhTmLbOuNdArY\r\nafter");
  Ref<HttpFormDataRequest> withFile = form();
  withFile->addFile(path, "f");
  send(withFile);
  EXPECT_NE(withFile->boundary(), "0xKhTmLbOuNdArY");
}

TEST_F(HttpFormDataRequestTest, AMissingFileFailsTheRequestAndCopiesKeepTheForm) {
  Ref<HttpFormDataRequest> r = form();
  r->addFile(tmp("absent.bin"), "f");
  // addFile reports a missing path at once on the request's error.
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->code(), kInternalErrorWhileBuildingRequestType);
  EXPECT_EQ(r->error()->localizedDescription(), "No file exists at " + tmp("absent.bin"));
  // The failed file part still stays in the form's file list.
  EXPECT_EQ(r->fileData()->count(), 1u);
  Ref<HttpFormDataRequest> folder = form();
  folder->addFile(kit::Paths::temporaryDirectory(), "f");
  EXPECT_TRUE(folder->error());

  Ref<HttpFormDataRequest> original = form();
  original->addPostValue("v", "k");
  original->setStringEncoding(HttpRequest::kISOLatin1StringEncoding);
  // The copy is taken before the original changes, and it keeps the encoding and fields as they
  // were then.
  Ref<HttpFormDataRequest> copy(kit::cast<HttpFormDataRequest>(original->copy()));
  ASSERT_TRUE(copy);
  original->setPostValue("changed", "k");
  EXPECT_EQ(copy->stringEncoding(), HttpRequest::kISOLatin1StringEncoding);
  EXPECT_EQ(send(copy).body, "k=v");
}

}  // namespace
