#include <gtest/gtest.h>

#include "kit/foundation/URL.h"
#include "kit/foundation/URLEscaping.h"

using kit::Ref;
using kit::URL;
using kit::URLEscaping;

namespace {

std::string resolved(const char* ref, const char* base = "http://a/b/c/d;p?q") {
  Ref<URL> b = URL::URLWithString(base);
  Ref<URL> u = URL::URLWithString(ref, b.get());
  return u ? u->absoluteString() : "(null)";
}

}  // namespace

TEST(URLTest, ParsesEveryPart) {
  Ref<URL> u = URL::URLWithString("HTTPS://us%20er:p%40ss@Example.COM:8443/a/b%20c.tar.gz?x=1&y=?#frag?ment");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "HTTPS");
  EXPECT_TRUE(u->schemeIs("https"));
  EXPECT_EQ(u->lowercaseScheme(), "https");
  EXPECT_EQ(u->user(), "us er");
  EXPECT_EQ(u->password(), "p@ss");
  EXPECT_EQ(u->host(), "Example.COM");
  EXPECT_EQ(u->lowercaseHost(), "example.com");
  EXPECT_EQ(u->port(), 8443);
  EXPECT_EQ(u->path(), "/a/b c.tar.gz");
  EXPECT_EQ(u->percentEncodedPath(), "/a/b%20c.tar.gz");
  EXPECT_EQ(u->query(), "x=1&y=?");
  EXPECT_EQ(u->fragment(), "frag?ment");
  EXPECT_EQ(u->lastPathComponent(), "b c.tar.gz");
  EXPECT_EQ(u->pathExtension(), "gz");
  EXPECT_EQ(u->absoluteString(), "HTTPS://us%20er:p%40ss@Example.COM:8443/a/b%20c.tar.gz?x=1&y=?#frag?ment");
  EXPECT_EQ(u->URLByDeletingFragment()->absoluteString(),
            "HTTPS://us%20er:p%40ss@Example.COM:8443/a/b%20c.tar.gz?x=1&y=?");
}

TEST(URLTest, TrickyAuthoritiesAndPaths) {
  Ref<URL> v6 = URL::URLWithString("http://[::1]:8080/x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host(), "::1");
  EXPECT_EQ(v6->port(), 8080);
  EXPECT_TRUE(URL::URLWithString("http://[2001:db8::7]/"));
  EXPECT_TRUE(URL::URLWithString("http://[::ffff:192.0.2.1]/"));
  EXPECT_TRUE(URL::URLWithString("http://[1:2:3:4:5:6:7:8]/"));
  EXPECT_TRUE(URL::URLWithString("http://[fe80::1%25eth0]/"));
  EXPECT_TRUE(URL::URLWithString("http://[v7.abc:def]/"));
  for (const char* bad : {"http://[::1/", "http://[1:2:3:4:5:6:7:8:9]/", "http://[1::2::3]/", "http://[::1]x/",
                          "http://[12345::]/", "http://[::256.0.0.1]/", "http://[:1]/", "http://[1:]/"}) {
    EXPECT_FALSE(URL::URLWithString(bad)) << bad;
  }

  Ref<URL> u = URL::URLWithString("http://user:pass@host");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->user(), "user");
  EXPECT_EQ(u->password(), "pass");
  EXPECT_TRUE(u->hasPassword());
  EXPECT_EQ(u->path(), "");
  EXPECT_EQ(u->lastPathComponent(), "");
  EXPECT_FALSE(u->port());

  Ref<URL> q = URL::URLWithString("http://host?only=query");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->host(), "host");
  EXPECT_EQ(q->percentEncodedPath(), "");
  EXPECT_EQ(q->query(), "only=query");

  Ref<URL> emptyParts = URL::URLWithString("http://host:/?#");
  ASSERT_TRUE(emptyParts);
  EXPECT_FALSE(emptyParts->port());
  EXPECT_TRUE(emptyParts->hasQuery());
  EXPECT_TRUE(emptyParts->hasFragment());
  EXPECT_EQ(emptyParts->query(), "");

  EXPECT_EQ(URL::URLWithString("http://h/dir/")->path(), "/dir");
  EXPECT_EQ(URL::URLWithString("http://h/dir/")->lastPathComponent(), "dir");
  EXPECT_EQ(URL::URLWithString("http://h/")->lastPathComponent(), "/");
  EXPECT_EQ(URL::URLWithString("http://h/.profile")->pathExtension(), "");
  EXPECT_EQ(URL::URLWithString("http://h/a.b/c")->pathExtension(), "");
  EXPECT_EQ(URL::URLWithString("http://h/a.PDF?x.y")->pathExtension(), "PDF");

  Ref<URL> mail = URL::URLWithString("mailto:a@b.c?subject=hi");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->hasAuthority());
  EXPECT_EQ(mail->resourceSpecifier(), "a@b.c?subject=hi");
  EXPECT_EQ(mail->percentEncodedPath(), "a@b.c");
}

TEST(URLTest, StrictParseRefusesIllegalText) {
  EXPECT_TRUE(URL::URLWithString("http://h:65535/"));
  EXPECT_TRUE(URL::URLWithString("http://h:0080/"));
  for (const char* bad : {"", "no scheme", "/just/a/path", "http://h:65536/", "http://h:99999999999999999999/",
                          "http://h:8o/", "http://h/a b", "http://h/%zz", "http://h/%4", "http://h/a#b#c",
                          "http://h/\xC3\xA9", "http://h/a|b", "http://h/{x}", "http://h/a\\b", "http://h/[x]",
                          "http://a@b@c/", "1http://h/", "ht tp://h/", "http://h/\n", ":foo"}) {
    EXPECT_FALSE(URL::URLWithString(bad)) << bad;
  }
}

TEST(URLTest, LenientParseTakesWhatAnAddressFieldTakes) {
  auto lenient = [](const char* s) {
    Ref<URL> u = URL::lenientURLWithString(s);
    return u ? u->absoluteString() : "(null)";
  };
  EXPECT_EQ(lenient("  http://Example.COM/a b?q=\xC3\xA9#x#y \n"), "http://example.com/a%20b?q=%C3%A9#x%23y");
  EXPECT_EQ(lenient("HTTP://example.com"), "http://example.com/");
  EXPECT_EQ(lenient("http:\\\\host\\dir\\f?a\\b"), "http://host/dir/f?a%5Cb");
  EXPECT_EQ(lenient("http://a@b@host/p"), "http://a%40b@host/p");
  EXPECT_EQ(lenient("http://h/100%"), "http://h/100%25");
  EXPECT_EQ(lenient("http://h/ok%20"), "http://h/ok%20");
  EXPECT_EQ(lenient("http://[::1]:80/[x]"), "http://[::1]:80/%5Bx%5D");
  EXPECT_EQ(lenient("http://exam\tple.com/"), "http://example.com/");
  EXPECT_EQ(lenient("example.com"), "(null)");
  EXPECT_EQ(lenient("http://h:70000/"), "(null)");
  // Whatever the lenient parse makes is accepted by the strict one.
  EXPECT_TRUE(URL::URLWithString(lenient("http://h/<script>\"x\"^`{|}")));
}

// RFC 3986 section 5.4.
TEST(URLTest, ResolvesNormalExamples) {
  const char* cases[][2] = {
      {"g:h", "g:h"},          {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},           {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},  {"./", "http://a/b/c/"},          {"..", "http://a/b/"},
      {"../", "http://a/b/"},  {"../g", "http://a/b/g"},         {"../..", "http://a/"},
      {"../../", "http://a/"}, {"../../g", "http://a/g"},
  };
  for (auto& c : cases) EXPECT_EQ(resolved(c[0]), c[1]) << c[0];
}

TEST(URLTest, ResolvesAbnormalExamples) {
  const char* cases[][2] = {
      {"../../../g", "http://a/g"},     {"../../../../g", "http://a/g"},   {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},          {"g.", "http://a/b/c/g."},         {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},      {"..g", "http://a/b/c/..g"},       {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},     {"g/./h", "http://a/b/c/g/h"},     {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
  };
  for (auto& c : cases) EXPECT_EQ(resolved(c[0]), c[1]) << c[0];
}

TEST(URLTest, ResolutionEdges) {
  // A base without a path, a base with a fragment, a reference that is not legal.
  EXPECT_EQ(resolved("g", "http://host"), "http://host/g");
  EXPECT_EQ(resolved("?q", "http://host/p#frag"), "http://host/p?q");
  EXPECT_EQ(resolved("#f2", "http://host/p?q#f1"), "http://host/p?q#f2");
  EXPECT_EQ(resolved("//other:81/x/../y", "https://host/p"), "https://other:81/y");
  EXPECT_EQ(resolved("a b"), "(null)");
  EXPECT_EQ(resolved("//h:99999/"), "(null)");
  EXPECT_EQ(resolved("HTTPS://x/./y"), "HTTPS://x/y");
  // A colon in the first segment of a relative path would read as a scheme: illegal.
  EXPECT_EQ(resolved("1a:b"), "(null)");
  EXPECT_EQ(resolved("./1a:b"), "http://a/b/c/1a:b");
  Ref<URL> plain = URL::URLWithString("http://x/y", nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->absoluteString(), "http://x/y");
  Ref<URL> base = URL::URLWithString("http://h/dir/page");
  EXPECT_EQ(URL::lenientURLWithString(" img one.png ", base.get())->absoluteString(), "http://h/dir/img%20one.png");
}

TEST(URLTest, FileURLs) {
  Ref<URL> f = URL::fileURLWithPath("/tmp/a dir/r\xC3\xA9sum\xC3\xA9 #1?.txt", false);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->isFileURL());
  EXPECT_EQ(f->absoluteString(), "file:///tmp/a%20dir/r%C3%A9sum%C3%A9%20%231%3F.txt");
  EXPECT_EQ(f->path(), "/tmp/a dir/r\xC3\xA9sum\xC3\xA9 #1?.txt");
  EXPECT_EQ(f->pathExtension(), "txt");
  EXPECT_EQ(f->host(), "");

  Ref<URL> d = URL::fileURLWithPath("/tmp/x", true);
  EXPECT_EQ(d->absoluteString(), "file:///tmp/x/");
  EXPECT_EQ(d->path(), "/tmp/x");
  EXPECT_EQ(URL::fileURLWithPath("/")->absoluteString(), "file:///");
  EXPECT_FALSE(URL::fileURLWithPath(""));
  EXPECT_FALSE(URL::fileURLWithPath(std::string_view("/a\0b", 4), false));
  Ref<URL> rel = URL::fileURLWithPath("rel.txt", false);
  ASSERT_TRUE(rel);
  EXPECT_TRUE(rel->path().starts_with("/"));
  EXPECT_TRUE(rel->path().ends_with("/rel.txt"));
  EXPECT_FALSE(URL::URLWithString("http://h/")->isFileURL());
  EXPECT_TRUE(URL::URLWithString("FILE:///x")->isFileURL());
}

TEST(URLTest, EqualityFollowsTheAbsoluteString) {
  Ref<URL> a = URL::URLWithString("http://h/x");
  Ref<URL> b = URL::URLWithString("x", URL::URLWithString("http://h/y").get());
  Ref<URL> c = URL::URLWithString("http://H/x");
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(c.get()));
  EXPECT_EQ(a->description(), "http://h/x");
  EXPECT_EQ(URL::schemeOfString("Tolp://x"), "Tolp");
  EXPECT_EQ(URL::schemeOfString("www.x.com/a:b"), "");
  EXPECT_EQ(URL::schemeOfString("localhost:8080"), "localhost");
}

TEST(URLEscapingTest, LegalCharacterSet) {
  std::string all;
  for (int c = 0x20; c < 0x7F; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(URLEscaping::addPercentEscapes(all),
            "%20!%22#$%25&'()*+,-./0123456789:;%3C=%3E?@ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60"
            "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~");
  EXPECT_EQ(URLEscaping::addPercentEscapes("\t\x7F\xC3\xA9"), "%09%7F%C3%A9");
  // A whole address survives, and the result parses strictly.
  std::string typed = URLEscaping::addPercentEscapes("http://h/a b?q=caf\xC3\xA9&x=1#top");
  EXPECT_EQ(typed, "http://h/a%20b?q=caf%C3%A9&x=1#top");
  EXPECT_TRUE(URL::URLWithString(typed));
  EXPECT_EQ(URLEscaping::addPercentEscapes("a/b~c", "/~", ""), "a%2Fb%7Ec");
  EXPECT_EQ(URLEscaping::addPercentEscapes("a b", {}, " "), "a b");
}

TEST(URLEscapingTest, QueryValueAndUnreservedSets) {
  std::string all;
  for (int c = 0x20; c < 0x7F; ++c) all.push_back(static_cast<char>(c));
  std::string q = URLEscaping::escapeQueryValue(all);
  EXPECT_EQ(q, URLEscaping::escapeUnreserved(all));
  for (char c : std::string("-._~")) EXPECT_NE(q.find(c), std::string::npos);
  EXPECT_EQ(URLEscaping::escapeQueryValue("a&b=c+d/e f"), "a%26b%3Dc%2Bd%2Fe%20f");
  EXPECT_EQ(URLEscaping::escapeQueryValue("!*'();:@&=+$,/?%#[]"),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  // Every escaped byte is upper-case hex; every other byte is unreserved.
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i] == '%') {
      EXPECT_TRUE(isxdigit(q[i + 1]) && !islower(q[i + 1]) && !islower(q[i + 2]));
      i += 2;
    } else {
      EXPECT_TRUE(isalnum(static_cast<unsigned char>(q[i])) || std::string("-._~").find(q[i]) != std::string::npos);
    }
  }
}

TEST(URLEscapingTest, UnescapeRoundTripsAndFailures) {
  const std::string texts[] = {"caf\xC3\xA9 \xE2\x82\xAC 100% & \xF0\x9F\x98\x80", "", "plain", "%%%", "a+b"};
  for (const auto& t : texts) {
    EXPECT_EQ(URLEscaping::replacePercentEscapes(URLEscaping::addPercentEscapes(t)), t);
    EXPECT_EQ(URLEscaping::replacePercentEscapes(URLEscaping::escapeQueryValue(t)), t);
  }
  EXPECT_EQ(URLEscaping::replacePercentEscapes("%e2%82%ac"), "\xE2\x82\xAC");
  EXPECT_EQ(URLEscaping::replacePercentEscapes("a+b"), "a+b");  // '+' is not a space here
  for (const char* bad : {"%", "%4", "%zz", "%G1", "abc%2", "%C3", "%C3%28", "%FF", "%C0%AF", "%ED%A0%80",
                          "%F4%90%80%80", "\xC3"}) {
    EXPECT_FALSE(URLEscaping::replacePercentEscapes(bad)) << bad;
  }
  EXPECT_EQ(URLEscaping::replacePercentEscapes("%00"), std::string(1, '\0'));
}
