// The indexed pattern list answers exactly what trying every pattern in
// turn answers, one pattern answers what a plain backtracking matcher
// answers, and texts made to be costly cost time linear in their length.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kit/foundation/WildcardPatternSet.h"
#include "support/BoundedChild.h"

using kit::WildcardPatternSet;

namespace {

constexpr const char* kCostlyChild = "TOLVA_WILDCARD_COSTLY_CHILD";
// Seconds the child may take for all the costly texts: a fraction of that
// when each check is linear, minutes when one is quadratic.
constexpr double kCostlySeconds = 30;

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether the pattern matches the whole text, by dynamic programming over
// (pattern place, text place): "*" any run, "?" one byte and the
// continuation bytes after it, anything else itself.
bool referenceMatches(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return false;
  const size_t m = pattern.size(), n = text.size();
  // at[i][j]: pattern from i matches text from j.
  std::vector<std::vector<char>> at(m + 1, std::vector<char>(n + 1, 0));
  at[m][n] = 1;
  for (size_t i = m; i-- > 0;) {
    for (size_t j = n + 1; j-- > 0;) {
      const char c = pattern[i];
      if (c == '*') {
        at[i][j] = at[i + 1][j] || (j < n && at[i][j + 1]);
      } else if (j < n && c == '?') {
        size_t k = j + 1;
        while (k < n && isContinuation(text[k])) ++k;
        at[i][j] = at[i + 1][k];
      } else {
        at[i][j] = j < n && text[j] == c && at[i + 1][j + 1];
      }
    }
  }
  return at[0][0];
}

size_t naiveFirstMatch(const std::vector<std::string>& patterns, const std::string& text) {
  for (size_t i = 0; i < patterns.size(); ++i)
    if (WildcardPatternSet::matches(patterns[i], text)) return i;
  return WildcardPatternSet::npos;
}

TEST(WildcardPatternSetTest, SingleMatchesFollowTheWildcardRules) {
  EXPECT_TRUE(WildcardPatternSet::matches("abc", "abc"));
  EXPECT_FALSE(WildcardPatternSet::matches("abc", "abcd"));
  EXPECT_FALSE(WildcardPatternSet::matches("abc", "xabc"));
  EXPECT_FALSE(WildcardPatternSet::matches("", ""));
  EXPECT_TRUE(WildcardPatternSet::matches("*", ""));
  EXPECT_TRUE(WildcardPatternSet::matches("a*", "a"));
  EXPECT_TRUE(WildcardPatternSet::matches("*a", "bba"));
  EXPECT_FALSE(WildcardPatternSet::matches("*a", "ab"));
  EXPECT_TRUE(WildcardPatternSet::matches("a*b*a", "abba"));
  EXPECT_FALSE(WildcardPatternSet::matches("a*b*a", "aba*"));
  EXPECT_TRUE(WildcardPatternSet::matches("*ab*ab", "abab"));
  EXPECT_FALSE(WildcardPatternSet::matches("ab*ab", "aba"));  // the ends may not overlap
  EXPECT_TRUE(WildcardPatternSet::matches("*?b?", "xabc"));
  EXPECT_FALSE(WildcardPatternSet::matches("*?b?", "bc"));
  EXPECT_TRUE(WildcardPatternSet::matches("*x?", "x\xe2\x82\xac"));       // "?" takes a three-byte character
  EXPECT_FALSE(WildcardPatternSet::matches("*x??", "x\xe2\x82\xac"));
  EXPECT_TRUE(WildcardPatternSet::matches("*?\xe2\x82\xac*", "a\xe2\x82\xac"));
  EXPECT_TRUE(WildcardPatternSet::matches("a?*?c", "a\xc3\xa9\xc3\xa9" "c"));
  // A tail with "?" at the end of a long text.
  EXPECT_TRUE(WildcardPatternSet::matches("http://*/ad?.png", "http://a.long.example.com/some/path/ad7.png"));
  EXPECT_FALSE(WildcardPatternSet::matches("http://*/ad?.png", "http://a.long.example.com/some/path/ad77.png"));
  EXPECT_TRUE(WildcardPatternSet::matches("*?x", "a very long text that ends in yx"));
  EXPECT_TRUE(WildcardPatternSet::matches("*?x", "ya\x80\x80\x80\x80x"));  // a "?" over stray continuation bytes
  EXPECT_TRUE(WildcardPatternSet::matches("*?x?", "ya\x80\x80\x80\x80xb\x80\x80\x80\x80\x80"));
  // A segment longer than a machine word, searched past a long run of near misses.
  const std::string nearMisses = std::string(10000, 'a') + "x";
  EXPECT_FALSE(WildcardPatternSet::matches("*" + std::string(70, 'a') + "bc*", nearMisses + std::string(69, 'a') + "bc"));
  EXPECT_TRUE(WildcardPatternSet::matches("*" + std::string(70, 'a') + "bc*", nearMisses + std::string(70, 'a') + "bc"));
  EXPECT_TRUE(WildcardPatternSet::matches("*?", "\x80\x80"));  // a star's run is of bytes
  EXPECT_FALSE(WildcardPatternSet::matches("*??", "\xc3\xa9"));
}

// Short patterns and texts of whole characters, with runs of one letter so
// that searches meet long near-matches and take the linear path too.
TEST(WildcardPatternSetTest, SingleMatchesAgreeWithABacktrackingMatcher) {
  std::mt19937 rng(43);
  const std::vector<std::string> patternParts = {"a", "a", "aaa", "aaaaaaa", "b", "?", "?", "*", "*", "\xc3\xa9",
                                                 "\xe2\x82\xac", "ab"};
  // Stray continuation bytes too, as a page's URL may hold: a "?" takes all those after its byte.
  const std::vector<std::string> textParts = {"a", "aaaa", std::string(40, 'a'), "b", "\xc3\xa9", "\xe2\x82\xac",
                                              "ab", "\x80\x80\x80\x80\x80\x80"};
  size_t matched = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string pattern, text;
    for (size_t i = 0, parts = 1 + rng() % 10; i < parts; ++i) pattern += patternParts[rng() % patternParts.size()];
    if (round % 10 < 2) pattern = "*" + std::string(60 + rng() % 8, 'a') + (rng() % 2 ? "?b*" : "b*a");
    if (round % 2) {  // the pattern filled in, often changed in one place
      for (char c : pattern)
        text += c == '*'   ? textParts[rng() % textParts.size()]
                : c == '?' ? (rng() % 4 ? "\xe2\x82\xac" : "b\x80\x80\x80\x80\x80")
                           : std::string(1, c);
      if (rng() % 3 == 0 && !text.empty()) text[rng() % text.size()] = 'b';
    } else {
      for (size_t i = 0, parts = rng() % 12; i < parts; ++i) text += textParts[rng() % textParts.size()];
    }
    const bool expected = referenceMatches(pattern, text);
    matched += expected;
    ASSERT_EQ(WildcardPatternSet::matches(pattern, text), expected) << pattern << " / " << text;
  }
  EXPECT_GT(matched, 5000u);
}

TEST(WildcardPatternSetTest, TheLowestNumberedMatchWinsAndUnusablePatternsNeverDo) {
  WildcardPatternSet set({"", "*/ad/*", "*://ads.example.com/*", "*a*", "http://x.test/?"});
  EXPECT_EQ(set.size(), 5u);
  EXPECT_EQ(set.firstMatch("http://ads.example.com/ad/1"), 1u);
  EXPECT_EQ(set.firstMatch("http://ads.example.com/x"), 2u);
  EXPECT_EQ(set.firstMatch("http://x.test/1"), 4u);
  EXPECT_EQ(set.firstMatch("b"), WildcardPatternSet::npos);
  EXPECT_EQ(set.firstMatch(""), WildcardPatternSet::npos);
  EXPECT_EQ(WildcardPatternSet().firstMatch("x"), WildcardPatternSet::npos);
  // Two patterns filed under the same piece keep their order.
  WildcardPatternSet same({"*track*z", "*track*", "*track*"});
  EXPECT_EQ(same.firstMatch("http://t/track"), 1u);
  EXPECT_EQ(same.firstMatch("http://t/track/z"), 0u);
}

TEST(WildcardPatternSetTest, TheIndexAgreesWithTryingEveryPattern) {
  std::mt19937 rng(17);
  const std::vector<std::string> words = {"ads", "track", "banner", "pixel", "cdn", "img", "static", "ad",
                                          "doubleclick", "x", "?", "*", "/", ".", "com", "http://", "www."};
  auto pick = [&](size_t n) { return rng() % n; };
  auto make = [&](bool pattern) {
    std::string s;
    if (!pattern) s = "http://";
    size_t parts = 1 + pick(6);
    for (size_t i = 0; i < parts; ++i) {
      const std::string& w = words[pick(words.size())];
      if (!pattern && (w == "?" || w == "*")) {
        s += char('a' + pick(26));
      } else {
        s += w;
      }
    }
    return s;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> patterns;
    for (size_t i = 0, n = 1 + pick(300); i < n; ++i) patterns.push_back(make(true));
    WildcardPatternSet set(patterns);
    size_t matched = 0;
    for (int u = 0; u < 300; ++u) {
      std::string text = make(false);
      if (u % 2) {  // one of the patterns filled in, so that many texts match
        text.clear();
        for (char c : patterns[pick(patterns.size())])
          text += c == '*' ? words[pick(9)] : c == '?' ? std::string(1, char('a' + pick(26))) : std::string(1, c);
      }
      if (u % 10 == 0) {  // long enough for the check to ask first which places begin a piece
        const std::string unit = text + std::string(pick(40), 'a');
        while (text.size() < 1100) text += unit;
      }
      matched += set.firstMatch(text) != WildcardPatternSet::npos;
      ASSERT_EQ(set.firstMatch(text), naiveFirstMatch(patterns, text)) << text;
    }
    EXPECT_GT(matched, 100u);
  }
  // A "?" before a pattern's piece taking a run of stray continuation bytes,
  // longer than any character.
  const std::string stray = "*://\x80\x80\x80\x80\x80\x80.examp\x80\x80\x80\x80";
  EXPECT_EQ(WildcardPatternSet({"*?.exa*"}).firstMatch(stray), 0u);
  EXPECT_EQ(WildcardPatternSet({"*/?.exa*"}).firstMatch(stray), 0u);
  EXPECT_EQ(WildcardPatternSet({"*x?.exa*"}).firstMatch(stray), WildcardPatternSet::npos);
  const std::string run(1000, '\x80');
  EXPECT_EQ(WildcardPatternSet({"*a?b?.exa*"}).firstMatch("xa" + run + "b" + run + ".exa"), 0u);
  EXPECT_EQ(WildcardPatternSet({"*a?b?.exa*"}).firstMatch("xa" + run + "c" + run + ".exa"), WildcardPatternSet::npos);
}

TEST(WildcardPatternSetTest, NearMissesOfManyPatternsAreDecidedAndACostlyTextIsRefused) {
  // A text strewn with a near miss of every pattern, again and again: each
  // is decided exactly, the one pattern present included.
  std::vector<std::string> hosts;
  std::string misses;
  for (int i = 0; i < 1000; ++i) {
    hosts.push_back("*://*.host" + std::to_string(i) + ".example/*");
    misses += ".host" + std::to_string(i) + ".exampleX";
  }
  WildcardPatternSet hostSet(hosts);
  std::string text = "http://";
  while (text.size() < (size_t(1) << 18)) text += misses;
  EXPECT_EQ(hostSet.firstMatch(text), WildcardPatternSet::npos);
  EXPECT_EQ(hostSet.firstMatch(text + ".host712.example/"), 712u);

  // Forty patterns whose every segment is there, out of order, before a
  // long tail each whole match must search: more work than the check may
  // spend, so the text is refused (as the first pattern it could not
  // decide) although none of them matches.
  std::vector<std::string> pairs;
  std::string before = "http://x", after;
  for (int i = 0; i < 40; ++i) {
    pairs.push_back("*/a" + std::to_string(i) + "/*/b" + std::to_string(i) + "/*");
    before += "/b" + std::to_string(i) + "/";
    after += "/a" + std::to_string(i) + "/";
  }
  const std::string costly = before + after + std::string(size_t(1) << 20, 'x');
  ASSERT_EQ(naiveFirstMatch(pairs, costly), WildcardPatternSet::npos);
  const size_t refused = WildcardPatternSet(pairs).firstMatch(costly);
  EXPECT_NE(refused, WildcardPatternSet::npos);
  // A short text is never refused: the budget has a floor.
  EXPECT_EQ(WildcardPatternSet(pairs).firstMatch(before + after + "x"), WildcardPatternSet::npos);
}

// Each case checks one text of about 1 MB against a list. Run in a child
// held to a time limit, which ends it if a check is not linear in the text.
TEST(WildcardPatternSetCostlyChild, CheckTheCostlyTexts) {
  if (!std::getenv(kCostlyChild)) GTEST_SKIP() << "run by CostlyTextsAreCheckedInLinearTime only";

  std::vector<std::string> bundled;
  std::ifstream list(std::string(TOLVA_RESOURCES_DIR) + "/adblock.txt");
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) bundled.push_back(line);
  ASSERT_GT(bundled.size(), 10u);
  auto repeated = [](const std::string& prefix, const std::string& unit) {
    std::string text = prefix;
    while (text.size() < (size_t(1) << 20)) text += unit;
    return text;
  };
  const std::string hosts = repeated("http://", "a.doubleclick.netX");
  const std::string as = repeated("", "a");
  const std::string accents = repeated("", "\xc3\xa9");
  const std::string stray = repeated("a", "\x80");
  const std::string longRun(300, 'a');
  const size_t none = WildcardPatternSet::npos;
  const struct {
    std::vector<std::string> patterns;
    std::string text;
    size_t expected;
  } cases[] = {
      // One pattern's piece at every copy, and a search that reaches the end each time.
      {bundled, hosts, none},
      {bundled, hosts + "a.doubleclick.net/", 0},
      // A near-match starting at every byte: a literal segment, a segment with "?", a
      // segment longer than one machine word.
      {{"*aaaaaaaab*"}, as, none},
      {{"*aaaaaaaab*"}, as + "b", 0},
      {{"*a?aaaaaab*"}, as, none},
      {{"*" + longRun + "b*"}, as, none},
      {{"*" + longRun + "b*"}, as + "b", 0},
      // "?" over two-byte characters.
      {{"*\xc3\xa9?\xc3\xa9?\xc3\xa9x*"}, accents, none},
      {{"*?\xc3\xa9?\xc3\xa9?x*"}, accents + "x", 0},
      // A run of stray continuation bytes before a tail with "?", and inside a segment.
      {{"*?x"}, stray + "x", 0},
      {{"*?x"}, stray, none},
      {{"*a?b*x"}, stray, none},
      // A "?" that ends a segment takes the whole character, not its first byte alone.
      {{"*aaaaaaaab?*\xa9"}, as + "b\xc3\xa9", none},
  };
  for (const auto& c : cases) {
    WildcardPatternSet set(c.patterns);
    EXPECT_EQ(set.firstMatch(c.text), c.expected) << c.patterns.front() << " on " << c.text.substr(0, 40);
    if (c.patterns.size() == 1) {
      EXPECT_EQ(WildcardPatternSet::matches(c.patterns[0], c.text), c.expected == 0) << c.patterns[0];
    }
  }
}

TEST(WildcardPatternSetTest, CostlyTextsAreCheckedInLinearTime) {
  const tolvatest::BoundedChildRun run = tolvatest::runBoundedChild(
      "test_kit_foundation", "WildcardPatternSetCostlyChild.*", {std::string(kCostlyChild) + "=1"}, size_t(512) << 20,
      kCostlySeconds);
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.killedForTime) << "the checks took more than " << kCostlySeconds << " s";
  EXPECT_FALSE(run.killedForMemory) << run.peakResidentBytes;
  EXPECT_TRUE(run.exited && run.exitStatus == 0) << "a check answered wrongly";
}

}  // namespace
