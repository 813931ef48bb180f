// The script calls into the page: the exact text each call evaluates, how
// answers are read, and the escaping of every text that goes into a script.

#include <gtest/gtest.h>

#include "kit/foundation/Bundle.h"
#include "kit/ui/HeadlessWebView.h"
#include "shell/UIWebViewExpand.h"
#include "shell/VeskWebView.h"

using namespace tolva;
namespace X = tolva::UIWebViewExpand;

namespace {

bool isPureASCII(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

TEST(ScriptStringLiteralTest, EscapesEverythingThatCouldEndTheStringOrTheScript) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"", "''"},
      {"plain text 123", "'plain text 123'"},
      {"it's", "'it\\'s'"},
      {"say \"hi\"", "'say \\\"hi\\\"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"a\nb\rc\td", "'a\\nb\\rc\\td'"},
      {std::string("nul\0end", 7), "'nul\\x00end'"},
      {"\x01\x1F\x7F", "'\\x01\\x1F\\x7F'"},
      {"</script><!--", "'\\x3C/script>\\x3C!--'"},
      {"caf\xC3\xA9", "'caf\\u00E9'"},
      {"\xE2\x82\xAC 5", "'\\u20AC 5'"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9para", "'line\\u2028sep\\u2029para'"},
      {"\xF0\x9F\x98\x80", "'\\uD83D\\uDE00'"},
      {"\xEF\xBB\xBF", "'\\uFEFF'"},
      // Bytes that are no UTF-8: each becomes U+FFFD, nothing is dropped silently.
      {"a\xFF" "b", "'a\\uFFFDb'"},
      {"\xC3", "'\\uFFFD'"},
      {"\xE0\x80\x80", "'\\uFFFD\\uFFFD\\uFFFD'"},
      {"\xED\xA0\x80", "'\\uFFFD\\uFFFD\\uFFFD'"},
      {"\xF4\x90\x80\x80", "'\\uFFFD\\uFFFD\\uFFFD\\uFFFD'"},
  };
  // Besides the exact text, every literal must be pure ASCII, so no byte of the input reaches the
  // script unescaped.
  for (const Case& c : cases) {
    std::string literal = X::scriptStringLiteral(c.text);
    EXPECT_EQ(literal, c.literal) << c.text;
    EXPECT_TRUE(isPureASCII(literal));
  }
}

// escapeForUnescape emits the form that JavaScript's unescape() reads. Unreserved ASCII stays as
// it is, other bytes below 0x100 become %XX, and higher code points become %uXXXX, split into
// surrogates past the basic plane. Example: a space gives %20, an apostrophe %27, a backslash %5C.
TEST(ScriptStringLiteralTest, ValuesForUnescapeUseItsOwnForm) {
  EXPECT_EQ(X::escapeForUnescape("abc-XYZ_09@*+./"), "abc-XYZ_09@*+./");
  EXPECT_EQ(X::escapeForUnescape("a b'\"%\\"), "a%20b%27%22%25%5C");
  EXPECT_EQ(X::escapeForUnescape("\xC3\xBC\xE2\x82\xAC"), "%FC%u20AC");
  EXPECT_EQ(X::escapeForUnescape("\xF0\x9F\x98\x80"), "%uD83D%uDE00");
  EXPECT_EQ(X::escapeForUnescape(std::string("\0", 1)), "%00");
}

// The headless view records every script it evaluates, in order, and answers each one from
// setScriptAnswer, so every test checks both the returned value and the exact script texts sent.
class ScriptCallsTest : public ::testing::Test {
 protected:
  kit::Ref<kit::HeadlessWebView> w = kit::make<kit::HeadlessWebView>();
  const std::vector<std::string>& scripts() const { return w->evaluatedScripts(); }
};

TEST_F(ScriptCallsTest, MetricsAreReadAsIntegers) {
  w->setScriptAnswer("window.innerWidth", "980");
  w->setScriptAnswer("window.innerHeight", "1200.7");
  w->setScriptAnswer("window.pageXOffset", "");
  w->setScriptAnswer("window.pageYOffset", "-35");
  EXPECT_EQ(X::windowSize(*w), (kit::Size{980, 1200}));
  EXPECT_EQ(X::scrollOffset(*w), (kit::Point{0, -35}));
  // Clears the record so that the next comparison sees only the scripts isScrollable evaluates.
  w->clearEvaluatedScripts();

  w->setScriptAnswer("document.body.scrollHeight", "1200");
  w->setScriptAnswer("document.body.scrollWidth", "980");
  // isScrollable compares the body's scroll sizes against the window size. With 1200 against 1200
  // and 980 against 980, neither exceeds, so the result is false.
  EXPECT_FALSE(X::isScrollable(*w));
  // The order shows that the window size is read first, then the body's scroll height, then its
  // width.
  EXPECT_EQ(scripts(), (std::vector<std::string>{"window.innerWidth", "window.innerHeight",
                                                 "document.body.scrollHeight", "document.body.scrollWidth"}));
  w->setScriptAnswer("document.body.scrollHeight", "1201");
  EXPECT_TRUE(X::isScrollable(*w));
  w->setScriptAnswer("document.body.scrollHeight", "10");
  w->setScriptAnswer("document.body.scrollWidth", "981");
  // Either dimension alone is enough: a height of 10 does not matter once the width of 981 exceeds
  // 980.
  EXPECT_TRUE(X::isScrollable(*w));
}

TEST_F(ScriptCallsTest, TitleLocationAndInjectionChecks) {
  // With no answer set, the title falls back to "Untitled".
  EXPECT_EQ(X::getTitle(*w), "Untitled");
  w->setScriptAnswer("document.title", "Caf\xC3\xA9 \"menu\"");
  EXPECT_EQ(X::getTitle(*w), "Caf\xC3\xA9 \"menu\"");
  // Controls go (line breaks become spaces); bad UTF-8 and non-characters show as U+FFFD.
  w->setScriptAnswer("document.title", "a\x01" "b\x1b[31mc\nd\xC2\x9B" "e\xC3(\xEF\xBF\xBF");
  // Traced: \x01 is dropped, \x1b is dropped but "[31m" stays, \n becomes a space, the encoded
  // control \xC2\x9B is dropped, the lone \xC3 becomes U+FFFD before "(", and the non-character
  // \xEF\xBF\xBF becomes U+FFFD.
  EXPECT_EQ(X::getTitle(*w), "ab[31mc de\xEF\xBF\xBD(\xEF\xBF\xBD");
  w->setScriptAnswer("document.title", "\x1b\x7f");
  // A title made only of controls is empty after cleaning and so counts as untitled.
  EXPECT_EQ(X::getTitle(*w), "Untitled");
  // A huge title is cut at a whole character: it goes into the tab state and the history.
  w->setScriptAnswer("document.title", "a" + std::string(3 << 20, '\x01') + std::string(1 << 20, 'b') + "\xC3\xA9");
  // The limit applies after the control bytes are removed: the 3 MiB of \x01 vanish, and "a" plus
  // kMaxTitleBytes-1 of the "b"s fill the limit exactly.
  EXPECT_EQ(X::getTitle(*w), "a" + std::string(X::kMaxTitleBytes - 1, 'b'));
  w->setScriptAnswer("document.title", std::string(X::kMaxTitleBytes - 1, 'b') + "\xC3\xA9");
  // A two-byte character that would cross the limit is dropped whole, never split.
  EXPECT_EQ(X::getTitle(*w), std::string(X::kMaxTitleBytes - 1, 'b'));

  EXPECT_EQ(X::getLocation(*w), "");
  w->loadRequest(kit::URLRequest::requestWithURL(kit::URL::URLWithString("http://site.test/a?b=1")).get());
  EXPECT_EQ(X::getLocation(*w), "http://site.test/a?b=1");

  EXPECT_FALSE(X::isInjected(*w));
  // The answer must equal "true" ignoring case; surrounding spaces, other text or "1" all give
  // false.
  for (const char* yes : {"true", "TRUE", "True"}) {
    w->setScriptAnswer("isInjected().toString();", yes);
    EXPECT_TRUE(X::isInjected(*w)) << yes;
  }
  for (const char* no : {"false", "1", "true ", "truex"}) {
    w->setScriptAnswer("isInjected().toString();", no);
    EXPECT_FALSE(X::isInjected(*w)) << no;
  }
  w->setScriptAnswer("Vesk_isInjected().toString();", "TRUE");
  EXPECT_TRUE(X::isSearchInjected(*w));
}

// An empty text returns 0 without evaluating anything, not even the injection check.
TEST_F(ScriptCallsTest, CountingAnEmptyTextLeavesThePageAlone) {
  EXPECT_EQ(X::numberOfOccurencesOfString(*w, ""), 0);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(ScriptCallsTest, FindInPagePutsTheSearchScriptInOnceAndQuotesTheText) {
  bool injected = false;
  kit::Ref<kit::String> code =
      kit::Bundle::mainBundle()->textOfResource("search", "js", kit::Bundle::TextEncoding::UTF8);
  ASSERT_TRUE(code);
  const std::string search = code->str();
  ASSERT_FALSE(search.empty());
  // The handler answers the injection check by whether the search script text has been evaluated
  // yet. By returning nullopt for every other script, it lets the answers set with setScriptAnswer
  // apply.
  w->setScriptHandler([&](const std::string& script) -> std::optional<std::string> {
    if (script == search) injected = true;
    if (script == "Vesk_isInjected().toString();") return injected ? "true" : "";
    return std::nullopt;
  });
  w->setScriptAnswer("Vesk_FindResultCount", "3");
  w->setScriptAnswer("Vesk_SearchResultCount", "2 items");

  // The call sequence is: check for the script, put it in because it is missing, call the find
  // function with the quoted text, then read the count as an integer.
  EXPECT_EQ(X::numberOfOccurencesOfString(*w, "O'Brien \"x\" </script>"), 3);
  EXPECT_EQ(scripts(), (std::vector<std::string>{"Vesk_isInjected().toString();", search,
                                                 "Vesk_FindAllOccurencesOfString('O\\'Brien \\\"x\\\" \\x3C/script>')",
                                                 "Vesk_FindResultCount"}));
  w->clearEvaluatedScripts();
  // The script is already in, so only the check, the highlight call and the count read follow. The
  // count "2 items" is read by its leading integer, 2.
  EXPECT_EQ(X::highlightAllOccurencesOfString(*w, "M\xC3\xBCller"), 2);
  EXPECT_EQ(scripts(), (std::vector<std::string>{"Vesk_isInjected().toString();",
                                                 "Vesk_HighlightAllOccurencesOfString('M\\u00FCller');",
                                                 "Vesk_SearchResultCount"}));

  // Highlighting puts the script in even for an empty text.
  injected = false;
  w->clearEvaluatedScripts();
  X::highlightAllOccurencesOfString(*w, "");
  EXPECT_EQ(w->evaluatedCount(search), 1u);
  EXPECT_EQ(w->evaluatedCount("Vesk_HighlightAllOccurencesOfString('');"), 1u);

  w->clearEvaluatedScripts();
  // Reading the highlighted count and removing highlights each evaluate one script, with no
  // injection check first.
  EXPECT_EQ(X::numberOfHighlightedOfString(*w), 2);
  X::removeAllHighlights(*w);
  EXPECT_EQ(scripts(), (std::vector<std::string>{"Vesk_SearchResultCount", "Vesk_RemoveAllHighlights()"}));
}

TEST_F(ScriptCallsTest, TextSizeScrollingSelectionAndFormValues) {
  // Font size goes out as a percentage string, and the scroll delta is printed with six decimals,
  // as scripts()[0] and [1] show. scripts()[2] is the selection script.
  X::applyFontSize(*w, 150);
  X::findScrollElementAndScroll(*w, {3, -4.5});
  w->setScriptAnswer("function f() {var txt = window.getSelection().toString();\t\t\t\t\t return txt;\t\t\t\t\t }f();",
                     "picked");
  EXPECT_EQ(X::getSelectedText(*w), "picked");
  // setValue first defines a function that does nothing unless the page's origin matches the one
  // given, then calls it. An empty value goes in as ''.
  X::setValue(*w, "", "user", "https://login.test");
  ASSERT_EQ(scripts().size(), 5u);
  EXPECT_EQ(scripts()[0], "document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '150%'");
  EXPECT_EQ(scripts()[1], "scrollScrollElementIdAtPoint(3.000000,-4.500000);");
  EXPECT_EQ(scripts()[3],
            "function setVeSkValue(idorname, val){if (location.origin !== 'https://login.test') return;"
            "var e = document.getElementById(idorname);if (e) {e.value = "
            "unescape(val);}else {\te = document.getElementsByName(idorname);\tif (e) {\t\tfor(var i=0;i<e.length;i++) "
            "{\t\t\te[i].value = unescape(val);\t\t}\t}}};");
  EXPECT_EQ(scripts()[4], "setVeSkValue('user','');");

  w->clearEvaluatedScripts();
  X::setValue(*w, "p\xC3\xA4ss w\xC3\xB6rd'\\", "login[\"name\"]\xE2\x80\xA8", "https://login.test");
  EXPECT_EQ(scripts()[1], "setVeSkValue('login[\\\"name\\\"]\\u2028','p%E4ss%20w%F6rd%27%5C');");
}

// The context and password scripts come from VeskWebView, while the search script is read from the
// bundle. Each function name must be assigned as "window.name =" in the script expected to define
// it.
TEST(PageScriptsTest, EveryScriptIsInTheBundleAndThePasswordScriptIsASCII) {
  EXPECT_FALSE(VeskWebView::getContextJSCode().empty());
  const std::string& password = VeskWebView::getPasswordJSCode();
  ASSERT_FALSE(password.empty());
  EXPECT_TRUE(isPureASCII(password));
  kit::Ref<kit::String> search =
      kit::Bundle::mainBundle()->textOfResource("search", "js", kit::Bundle::TextEncoding::UTF8);
  ASSERT_TRUE(search);
  // Every name the browser calls is defined by the script that should.
  for (const char* name : {"isInjected", "injectLinkTargets", "injectPopupHandler", "scrollScrollElementIdAtPoint"})
    EXPECT_NE(VeskWebView::getContextJSCode().find(std::string("window.") + name + " ="), std::string::npos) << name;
  for (const char* name : {"findIdOfFormsWithPassword", "findNameOfFormsWithPassword", "findNumberOfInputs",
                           "getTypeOfInputAtIdx", "getValueOfInputAtIdx", "getIdOfInputAtIdx", "getNameOfInputAtIdx"})
    EXPECT_NE(password.find(std::string("window.") + name + " ="), std::string::npos) << name;
  for (const char* name : {"Vesk_isInjected", "Vesk_FindAllOccurencesOfString", "Vesk_HighlightAllOccurencesOfString",
                           "Vesk_RemoveAllHighlights", "Vesk_FindResultCount", "Vesk_SearchResultCount"})
    EXPECT_NE(search->str().find(std::string("window.") + name + " ="), std::string::npos) << name;
}

}  // namespace
