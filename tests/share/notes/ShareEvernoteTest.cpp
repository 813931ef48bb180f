// The note sharer against real Thrift user and note stores on loopback: the
// login form, the notes it writes for each kind of item, and its failures.
#include <atomic>
#include <deque>

#include "../ShareTest.h"
#include "EDAMNoteStore.h"
#include "EDAMUserStore.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/NavigationItem.h"
#include "share/core/ShareSharerDelegate.h"
#include "share/core/md5.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/OperationQueue.h"
#include "kit/foundation/Paths.h"
#include "kit/net/HTTPDate.h"
#include "share/notes/EDAMClientFactory.h"
#include "share/notes/ShareEvernote.h"
#include "share/notes/ShareEvernoteItem.h"
#include "share/ui/ShareActivityIndicator.h"
#include "share/ui/ShareFormController.h"
#include "share/ui/ShareFormFieldCell.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestHTTPServer.h"
#include "support/TestThriftServer.h"

using namespace tolva;
using namespace tolva::edam;

namespace {

// Every note the sharer builds itself starts with this prefix, and the expected contents below are
// written as kHeader + body + "</en-note>". A note handed in with its own content does not get it,
// as the handed-in-note test shows.
const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
    "\"http://xml.notes.tolva-browser.org/pub/enml2.dtd\"><en-note style=\"word-wrap: break-word; "
    "-webkit-nbsp-mode: space; -webkit-line-break: after-white-space;\">";

// A user store served over Thrift. It records the client's name and version and every login
// attempt. Only the password "right" succeeds, and that login yields shard "s7" and token "tok".
class Users : public EDAMUserStoreIf {
 public:
  // Stores the check as "name major.minor", for example "Sharing EDMA 1.16". It answers with
  // `current`, which tests set to false to play a service that refuses this client's version.
  bool checkVersion(const std::string& clientName, int16_t major, int16_t minor) override {
    std::lock_guard<std::mutex> lock(mutex);
    client = clientName + " " + std::to_string(major) + "." + std::to_string(minor);
    return current;
  }
  // The attempt is logged before the password is checked, so refused logins count too. The
  // wrong-password test relies on this: one logged attempt, and none after the failed version
  // check.
  void authenticate(EDAMAuthenticationResult& result, const std::string& username, const std::string& password,
                    const std::string& key, const std::string& secret) override {
    std::lock_guard<std::mutex> lock(mutex);
    logins.push_back(username + "/" + password + "/" + key + "/" + secret);
    // Error code 2 with parameter "password" is what the login test expects to surface as "Your
    // username and password did not match".
    if (password != "right") {
      EDAMUserException e;
      e.__set_errorCode(2);
      e.__set_parameter("password");
      throw e;
    }
    EDAMUser user;
    user.__set_shardId("s7");
    result.__set_user(user);
    result.__set_authenticationToken("tok");
  }
  // Guards client and logins while handler calls run and tests read them.
  std::mutex mutex;
  // Written by tests without the lock, hence atomic.
  std::atomic<bool> current{true};
  std::string client;
  std::vector<std::string> logins;
};

// A note store whose notebook list is set by the test. Its createNote either throws the next
// queued error or records the note and echoes it back.
class Notes : public EDAMNoteStoreIf {
 public:
  void listNotebooks(std::vector<EDAMNotebook>& out, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex);
    out = notebooks;
  }
  void createNote(EDAMNote& out, const std::string& token, const EDAMNote& note) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Each call takes one entry from the queue. With a queue of {9}, only the first send fails and
    // the send after the new login goes through.
    if (!errors.empty()) {
      int code = errors.front();
      errors.pop_front();
      // A negative entry becomes a system exception with the sign dropped; for example -19 gives
      // code 19, which the queue test labels the rate limit.
      if (code < 0) {
        EDAMSystemException e;
        e.__set_errorCode(-code);
        throw e;
      }
      EDAMUserException e;
      e.__set_errorCode(code);
      // The parameter is the token, so the error message reads "... on tok: ...".
      e.__set_parameter(token);
      throw e;
    }
    created.push_back(note);
    out = note;
  }
  // Locked because tests poll it from waitFor while the server may still be adding notes.
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return created.size();
  }
  std::mutex mutex;
  std::vector<EDAMNotebook> notebooks;
  std::deque<int> errors;  // user error codes; negative: a system exception
  std::vector<EDAMNote> created;
};

// Points the sharer at the loopback servers. The note store URL is a base; the tests expect
// requests to go to that base followed by the shard id, /edam/note/s7.
class NoteConfigurator : public DefaultShareConfigurator {
 public:
  NoteConfigurator(std::string users, std::string notes) : users_(std::move(users)), notes_(std::move(notes)) {}
  std::string evernoteUserStoreURL() const override { return users_; }
  std::string evernoteNetStoreURLBase() const override { return notes_; }
  std::string evernoteConsumerKey() const override { return "key"; }
  std::string evernoteSecret() const override { return "secret"; }
  // Lets the queue test move the note store to a busy server and back while the run goes on.
  void setNotes(std::string notes) { notes_ = std::move(notes); }

 private:
  std::string users_, notes_;
};

// Two lowercase hex digits per byte, for example 0x5d becomes "5d", so a raw 16-byte digest can be
// compared with md5::md5's hex string.
std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// Drops the HTTP headers of a recorded request, leaving the Thrift message.
std::string bodyOf(const std::string& wire) { return wire.substr(wire.find("\r\n\r\n") + 4); }

class ShareEvernoteTest : public sharetest::ShareTest {
 protected:
  // Members are built in declaration order, so users_ and notes_ already exist when the servers
  // take them. "nb-b" is the default notebook that notes are expected to land in.
  ShareEvernoteTest()
      : users_(std::make_shared<Users>()),
        notes_(std::make_shared<Notes>()),
        userServer_(std::make_shared<EDAMUserStoreProcessor>(users_)),
        noteServer_(std::make_shared<EDAMNoteStoreProcessor>(notes_)) {
    EDAMNotebook a, b;
    a.__set_guid("nb-a");
    b.__set_guid("nb-b");
    b.__set_defaultNotebook(true);
    notes_->notebooks = {a, b};
  }

  void SetUp() override {
    // The base SetUp comes first, then the sharer class is registered under kName so that
    // shareItem and sharerWithClassName can find it.
    ShareTest::SetUp();
    ShareSharer::registerSharerClass<ShareEvernote>(kit::ClassRegistry::shared(), ShareEvernote::kName);
  }

  kit::Ref<DefaultShareConfigurator> configurator() override {
    // The configurator is kept in configurator_ so a test can redirect the note store later.
    configurator_ = kit::make<NoteConfigurator>(userServer_.url("/edam/user"), noteServer_.url("/edam/note/"));
    return configurator_;
  }

  // Stores the username "ann" and the given password for the sharer. account() then reads these
  // stored values, so the default "right" yields a working login.
  static void storeLogin(const std::string& password = "right") {
    Share::setAuthValue("ann", "username", ShareEvernote::kName);
    Share::setAuthValue(password, "password", ShareEvernote::kName);
  }
  static ShareEvernote::Account account(const std::string& password = "right") {
    storeLogin(password);
    return ShareEvernote::Account::stored(*kit::make<ShareEvernote>());
  }
  // Sends `item` on the calling thread, as the worker would.
  EDAMNote noteFor(const ShareItem& item, ShareEvernote::Record* record = nullptr) {
    // sendNote runs on the calling thread, and its record is checked for success here.
    ShareEvernote::Record r = ShareEvernote::sendNote(account(), ShareEvernote::Content::of(item));
    if (record) *record = r;
    EXPECT_EQ(r["success"], "1") << r["errorMessage"];
    // An empty note stands in when nothing was created, so the caller's checks fail without
    // crashing.
    return notes_->created.empty() ? EDAMNote() : notes_->created.back();
  }

  static ShareSharer* shown() { return dynamic_cast<ShareSharer*>(Share::currentHelper()->currentView()); }
  // Null when no sharer is shown or its top controller is not a form.
  static ShareFormController* form() {
    ShareSharer* s = shown();
    return s ? dynamic_cast<ShareFormController*>(s->topViewController()) : nullptr;
  }
  static ShareFormFieldCell* cell(ShareFormController* f, long row) {
    // Forces the view to load and the table to lay out before a row's cell is requested.
    f->view();
    f->tableView()->layoutIfNeeded();
    return dynamic_cast<ShareFormFieldCell*>(f->tableView()->cellForRowAtIndexPath({0, row}));
  }
  // The right bar button submits the form, whether it is the login form or the share form.
  static void tapRight(ShareFormController* f) { f->navigationItem()->rightBarButtonItem()->tap(); }
  // Row 0 holds the username and row 1 the password.
  void typeLogin(const std::string& password) {
    ShareFormController* f = form();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->title(), "Login");
    ASSERT_TRUE(cell(f, 0) && cell(f, 1));
    cell(f, 0)->getTextField()->setText("ann");
    cell(f, 1)->getTextField()->setText(password);
    tapRight(f);
  }
  // Runs the loop until `done` holds, with a limit of 20. It then advances the loop by 1 so that
  // work queued after the condition can settle, and reports whether the condition was met.
  static bool waitFor(const std::function<bool()>& done) {
    bool ok = loop().runUntil(done, 20);
    loop().advance(1);
    return ok;
  }

  std::shared_ptr<Users> users_;
  std::shared_ptr<Notes> notes_;
  // Declared after users_ and notes_, which they are built from.
  tolvatest::TestThriftServer userServer_;
  tolvatest::TestThriftServer noteServer_;
  kit::Ref<NoteConfigurator> configurator_;
};

TEST_F(ShareEvernoteTest, ALoginOnTheWorkerStoresTheCredentialsThenThePageIsSentToTheShard) {
  // The URL and title carry & and angle brackets to check escaping in the href, the link text and
  // the heading.
  auto item = ShareItem::URL(kit::URL::URLWithString("http://example.com/a?b=1&c=2"), "Fish & <Chips>");
  kit::Ref<ShareSharer> sharer = ShareSharer::shareItem(ShareEvernote::kName, item.get());
  ASSERT_TRUE(sharer);
  // Advancing the loop lets the login form appear.
  loop().advance(1);
  // The footer names the host of the user store URL.
  EXPECT_EQ(form()->sections()[0].footer, "Create a free account at 127.0.0.1");
  typeLogin("right");
  EXPECT_EQ(ShareActivityIndicator::currentIndicator()->subMessageLabel()->text(), "Logging In...");
  ASSERT_TRUE(waitFor([&] { return sharer->isAuthorized(); }));
  EXPECT_EQ(Share::getAuthValueForKey("password", ShareEvernote::kName), "right");
  EXPECT_EQ(users_->client, "Sharing EDMA 1.16");
  EXPECT_EQ(users_->logins.at(0), "ann/right/key/secret");

  // The share form: title and tags; a run of blanks makes no empty tag.
  ShareFormController* f = form();
  ASSERT_TRUE(f && cell(f, 1));
  EXPECT_EQ(cell(f, 0)->getValue(), "Fish & <Chips>");
  // Two spaces between words must still give exactly two tags.
  cell(f, 1)->getTextField()->setText("food  fish");
  tapRight(f);
  ASSERT_TRUE(waitFor([&] { return notes_->count() == 1; }));
  EXPECT_TRUE(waitFor([] { return ShareActivityIndicator::currentIndicator()->subMessageLabel()->text() == "Saved!"; }));

  const EDAMNote& note = notes_->created[0];
  EXPECT_EQ(note.title, "Fish & <Chips>");
  // The titled link goes in the h1 and the bare URL in a paragraph, both with &amp; in the href
  // and the text.
  EXPECT_EQ(note.content, kHeader +
                              "<h1><a href=\"http://example.com/a?b=1&amp;c=2\">Fish &amp; &lt;Chips&gt;</a></h1>"
                              "<p><a href=\"http://example.com/a?b=1&amp;c=2\">http://example.com/a?b=1&amp;c=2</a></p>"
                              "</en-note>");
  EXPECT_EQ(note.tagNames, (std::vector<std::string>{"food", "fish"}));
  // The notebook flagged default in the list is chosen.
  EXPECT_EQ(note.notebookGuid, "nb-b");
  EXPECT_EQ(note.attributes.sourceURL, "http://example.com/a?b=1&c=2");
  EXPECT_TRUE(note.resources.empty());
  // Whole seconds since 1970, in milliseconds (the waits moved the clock a little).
  EXPECT_EQ(note.created % 1000, 0);
  // The bounds allow five seconds for the clock to move during the waits.
  EXPECT_GE(note.created, (700000000LL + 978307200LL) * 1000);
  EXPECT_LE(note.created, (700000000LL + 978307200LL + 5) * 1000);

  // The note store of the user's shard; non-strict message headers on the wire.
  std::vector<std::string> wire = noteServer_.received();
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(wire[0].rfind("POST /edam/note/s7 HTTP/1.1\r\n", 0), 0u);
  // A 4-byte length of 13, then the name, then type byte 1 (call). No version word comes first,
  // and listNotebooks is the first call on the note store.
  EXPECT_EQ(bodyOf(wire[0]).substr(0, 18), std::string("\x00\x00\x00\x0d" "listNotebooks\x01", 18));
  std::string users = userServer_.received().at(0);
  // The user store's first call is the version check, whose name is 12 bytes long.
  EXPECT_EQ(bodyOf(users).substr(0, 17), std::string("\x00\x00\x00\x0c" "checkVersion\x01", 17));
}

TEST_F(ShareEvernoteTest, AWrongPasswordOrAnOldInterfaceFailsTheLoginWithAnAlert) {
  kit::Ref<ShareSharer> sharer = ShareSharer::shareItem(ShareEvernote::kName, ShareItem::text("hi").get());
  loop().advance(1);
  typeLogin("wrong");
  // The refused login ends in an alert and hides the activity indicator (alpha 0).
  ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }));
  EXPECT_EQ(topAlert()->title(), "Login Error");
  EXPECT_EQ(topAlert()->message(), "Your username and password did not match");
  EXPECT_FALSE(sharer->isAuthorized());
  EXPECT_EQ(ShareActivityIndicator::currentIndicator()->alpha(), 0);
  // Dismissed so the count of two alerts below covers only the next attempt.
  topAlert()->dismissWithClickedButtonIndex(0, false);

  users_->current = false;
  typeLogin("right");
  // A refused version raises its own alert, and the login alert follows it.
  ASSERT_TRUE(waitFor([] { return kit::AlertView::visibleAlerts().size() == 2; }));
  EXPECT_EQ(kit::AlertView::visibleAlerts()[0]->title(), "EDMA Error");
  EXPECT_EQ(kit::AlertView::visibleAlerts()[0]->message(), "EDMA Version is too old.");
  EXPECT_EQ(kit::AlertView::visibleAlerts()[1]->title(), "Login Error");
  EXPECT_FALSE(sharer->isAuthorized());
  EXPECT_EQ(users_->logins.size(), 1u) << "no login after a failed version check";
}

TEST_F(ShareEvernoteTest, TextImageAndFileNotesCarryEscapedTextAndMediaWithTheirHashes) {
  // The expected text shows the tags removed, one extra space where <b> stood, and & escaped.
  EDAMNote text = noteFor(*ShareItem::text("Fish & chips <b>now</b>"));
  EXPECT_EQ(text.title, "Untitled");
  EXPECT_EQ(text.content, kHeader + "<p>" + "Fish &amp; chips  now" + "</p></en-note>");
  // Apostrophes and double quotes are escaped as entities.
  EXPECT_EQ(noteFor(*ShareItem::text("Bob's \"fish\"")).content,
            kHeader + "<p>Bob&apos;s &quot;fish&quot;</p></en-note>");
  // Text notes carry no source URL.
  EXPECT_FALSE(text.attributes.__isset.sourceURL);

  // A page with no title gets "Untitled" and only the link paragraph, with no heading.
  auto page = ShareItem::URL(kit::URL::URLWithString("http://example.com/"));
  EXPECT_EQ(noteFor(*page).content,
            kHeader + "<p><a href=\"http://example.com/\">http://example.com/</a></p></en-note>");
  EXPECT_EQ(notes_->created.back().title, "Untitled");

  // A 3 by 2 RGBA image is 24 bytes. The quality 0.6 used here has to match the sharer's encoding
  // for the body check to hold.
  auto image = kit::Image::imageWithPixels({3, 2}, std::vector<uint8_t>(3 * 2 * 4, 200));
  kit::Ref<kit::Data> jpeg = image->jpegData(0.6);
  const std::string jpegHash = md5::md5(jpeg.get());
  EDAMNote picture = noteFor(*ShareItem::image(image, "Pic"));
  ASSERT_EQ(picture.resources.size(), 1u);
  const EDAMResource& r = picture.resources[0];
  EXPECT_EQ(r.mime, "image/jpeg");
  EXPECT_EQ(r.data.body, jpeg->toString());
  EXPECT_EQ(r.data.size, static_cast<int32_t>(jpeg->length()));
  ASSERT_EQ(r.data.bodyHash.size(), 16u);
  // The resource keeps the raw 16-byte digest, and its hex form is what en-media's hash attribute
  // shows.
  EXPECT_EQ(hex(r.data.bodyHash), jpegHash) << "the hash is the MD5 digest of the body";
  // The recognition data is a copy of the data itself.
  EXPECT_EQ(r.recognition, r.data);
  // Height 2 comes before width 3, matching the media-tag test.
  EXPECT_EQ(picture.content, kHeader + "<h1>Pic</h1><p><en-media type=\"image/jpeg\" height=\"2\" width=\"3\" hash=\"" +
                                 jpegHash + "\"/></p></en-note>");

  // A file gets no height or width in its tag.
  auto file = ShareItem::file(kit::Data::dataWithString("hello"), "a.txt", "text/plain", "A & B");
  EDAMNote doc = noteFor(*file);
  ASSERT_EQ(doc.resources.size(), 1u);
  // The raw bytes must agree with the hex digits in the content checked below.
  EXPECT_EQ(doc.resources[0].data.bodyHash, std::string("\x5d\x41\x40\x2a\xbc\x4b\x2a\x76\xb9\x71\x9d\x91\x10\x17\xc5\x92", 16));
  EXPECT_EQ(doc.resources[0].data.size, 5);
  EXPECT_EQ(doc.content, kHeader +
                             "<h1>A &amp; B</h1><p><en-media type=\"text/plain\" "
                             "hash=\"5d41402abc4b2a76b9719d911017c592\"/></p></en-note>");

  // Without a default notebook the service's own default applies.
  notes_->notebooks.clear();
  // With no notebooks listed, no guid is set at all.
  EXPECT_FALSE(noteFor(*ShareItem::text("x")).__isset.notebookGuid);
}

TEST_F(ShareEvernoteTest, AHandedInNoteKeepsWhatItSetAndGetsItsRemoteImagesFetched) {
  // A local web server hands out the PNG that the note's first image points to.
  tolvatest::TestHTTPServer web;
  auto image = kit::Image::imageWithPixels({4, 5}, std::vector<uint8_t>(4 * 5 * 4, 90));
  kit::Ref<kit::Data> png = image->pngData();
  web.route("GET", "/p.png", tolvatest::TestResponse::ok(png->toString()));
  const std::string src = web.url("/p.png");

  auto item = kit::make<ShareEvernoteItem>();
  item->setShareType(ShareShareTypeText);
  // Ignored because the handed-in note has content; the note's own tags win over the item's tags
  // in the same way.
  item->setText("ignored: the note has content");
  item->setTags("x y");
  auto given = std::make_shared<EDAMNote>();
  given->__set_title("Given");
  given->__set_notebookGuid("mine");
  given->__set_tagNames({"kept"});
  // The second image points at port 1 on loopback, where nothing listens, so its fetch fails.
  given->__set_content("<en-note><img src=\"" + src + "\" /><img src=\"http://127.0.0.1:1/gone.png\" /></en-note>");
  EDAMResource remote, gone, other;
  remote.__set_mime("image/jpeg");
  remote.attributes.__set_sourceURL(src);
  // Filling attributes through its inner setter marks only the inner flag. Thrift writes an
  // optional field only when its own isset flag is on.
  remote.__isset.attributes = true;
  gone = remote;
  gone.attributes.__set_sourceURL("http://127.0.0.1:1/gone.png");
  other = remote;
  other.__set_mime("image/png");
  // Three resources: a JPEG from the web server, a JPEG that cannot be fetched, and a PNG that is
  // never fetched.
  given->__set_resources({remote, gone, other});
  item->setNote(given);

  EDAMNote note = noteFor(*item);
  EXPECT_EQ(note.title, "Given");
  EXPECT_EQ(note.notebookGuid, "mine");
  EXPECT_EQ(note.tagNames, std::vector<std::string>{"kept"});
  ASSERT_EQ(note.resources.size(), 3u);
  // The body is the PNG's bytes even though the declared mime is image/jpeg, so the fetch goes by
  // the declared mime and not by what arrives.
  EXPECT_EQ(note.resources[0].data.body, png->toString());
  EXPECT_EQ(note.resources[0].recognition, note.resources[0].data);
  EXPECT_FALSE(note.resources[1].__isset.data) << "an image that cannot be fetched is sent without data";
  EXPECT_FALSE(note.resources[2].__isset.data) << "only JPEG resources are fetched";
  // Only the fetched image's img tag becomes en-media, height 5 then width 4. The unreachable one
  // stays as it was, and no header is added.
  EXPECT_EQ(note.content, "<en-note><en-media type=\"image/jpeg\" height=\"5\" width=\"4\" hash=\"" +
                              md5::md5(png.get()) + "\"/><img src=\"http://127.0.0.1:1/gone.png\" /></en-note>");
}

TEST_F(ShareEvernoteTest, ExpiredOrInvalidAuthAsksForANewLoginAndSendsAgain) {
  // Code 8 fails the send and asks for a new login.
  notes_->errors = {8};
  ShareEvernote::Record r8 = ShareEvernote::sendNote(account(), ShareEvernote::Content::of(*ShareItem::text("a")));
  EXPECT_EQ(r8, (ShareEvernote::Record{{"success", "0"}, {"errorMessage", "Evernote Error on tok: Invalid Auth"},
                                       {"shouldRelogin", "1"}}));
  // Codes 6 and 11 have no text of their own and fall back to the unknown-error message.
  const std::vector<std::pair<int, std::string>> table = {
      {2, "Invalid format"}, {3, "Permission Denied"}, {4, "Internal Evernote Error"}, {5, "Data Required"},
      {7, "Quota Reached"},  {9, "Auth Expired"},      {10, "Data Conflict"},          {6, "Unknown error from Evernote"},
      {11, "Unknown error from Evernote"}};
  for (const auto& [code, text] : table) {
    notes_->errors = {code};
    ShareEvernote::Record r = ShareEvernote::sendNote(account(), ShareEvernote::Content::of(*ShareItem::text("a")));
    EXPECT_EQ(r["success"], "0") << code;
    // Of these codes, only 9 asks for a new login.
    EXPECT_EQ(r["shouldRelogin"], code == 9 ? "1" : "0") << code;
    EXPECT_EQ(r["errorMessage"], "Evernote Error on tok: " + text) << code;
  }

  // The first send after this meets code 9. The sharer shows the login form with the send still
  // pending, and the queue is empty again by the time the send is retried.
  notes_->errors = {9};
  storeLogin();
  kit::Ref<ShareSharer> sharer = ShareSharer::sharerWithClassName(ShareEvernote::kName);
  sharer->setShareDelegate(kit::make<ShareSharerDelegate>().get());
  sharer->setItem(ShareItem::text("again").get());
  ASSERT_TRUE(sharer->send());
  ASSERT_TRUE(waitFor([&] { return form() != nullptr; }));
  EXPECT_EQ(sharer->pendingAction(), SharePendingActionSend);
  typeLogin("right");
  ASSERT_TRUE(waitFor([&] { return notes_->count() == 1; }));
  EXPECT_EQ(notes_->created[0].content, kHeader + "<p>again</p></en-note>");
}

TEST_F(ShareEvernoteTest, TransportAndSystemFailuresEndTheShareAsAFailure) {
  storeLogin();
  kit::Ref<ShareSharer> sharer = ShareSharer::sharerWithClassName(ShareEvernote::kName);
  sharer->setItem(ShareItem::text("t").get());
  // A system exception gives the generic failure message.
  notes_->errors = {-1};
  ASSERT_TRUE(sharer->send());
  ASSERT_TRUE(waitFor([&] { return sharer->lastError() != nullptr; }));
  EXPECT_EQ(sharer->lastError()->localizedDescription(), "There was a problem sharing with Evernote");

  // With the note store down, the transport failure ends with the same message and no note is
  // created.
  noteServer_.stop();
  sharer->setLastError(nullptr);
  ASSERT_TRUE(sharer->send());
  ASSERT_TRUE(waitFor([&] { return sharer->lastError() != nullptr; }));
  EXPECT_EQ(sharer->lastError()->localizedDescription(), "There was a problem sharing with Evernote");
  EXPECT_EQ(notes_->count(), 0u);

  // A sharer let go of while its worker runs still reports the outcome.
  int failures = 0;
  // Counts the failure notifications, which must arrive even when the sharer is gone.
  kit::NotificationCenter::Token token = kit::NotificationCenter::defaultCenter().addObserver(
      ShareSharer::kSendDidFailWithErrorNotification, nullptr, [&](const kit::Notification&) { ++failures; });
  {
    // Released at the end of the block while its worker is still running.
    kit::Ref<ShareSharer> shortLived = ShareSharer::sharerWithClassName(ShareEvernote::kName);
    shortLived->setItem(ShareItem::text("t").get());
    ASSERT_TRUE(shortLived->send());
  }
  EXPECT_TRUE(waitFor([&] { return failures == 1; }));

  // A service that refuses this client's version says so on the send path too.
  for (auto& a : kit::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
  users_->current = false;
  sharer->setLastError(nullptr);
  ASSERT_TRUE(sharer->send());
  ASSERT_TRUE(waitFor([&] { return sharer->lastError() != nullptr; }));
  std::vector<std::string> alerts;
  for (auto& a : kit::AlertView::visibleAlerts()) alerts.push_back(a->title() + ": " + a->message());
  // The version alert comes first, then the share failure.
  EXPECT_EQ(alerts, (std::vector<std::string>{"EDMA Error: EDMA Version is too old.",
                                              "Error: There was a problem sharing with Evernote"}));

  // A login check that returns nothing ends the share too.
  EXPECT_EQ(ShareEvernote::sendNote(account(), ShareEvernote::Content::of(*ShareItem::text("t"))),
            (ShareEvernote::Record{{"success", "0"}, {"errorMessage", "The login was refused"}, {"shouldRelogin", "0"}}));

  // An item with nothing to send never starts.
  sharer->setItem(ShareItem::text("").get());
  // Empty text gives nothing to send, so send refuses at once.
  EXPECT_FALSE(sharer->send());
}

TEST_F(ShareEvernoteTest, ANoteGoesOverTLSWithTheTestCAAndOldStyleReplies) {
  std::string ca = kit::Paths::dataRoot() + "/ca.pem";
  ASSERT_TRUE(tolvatest::TestCertificateAuthority::shared().writeCertificate(ca));
  EDAMClientFactory::setExtraTrustedCertificates(ca);
  // These are TLS servers over the same handlers. The configuration is reset so the sharer reaches
  // them instead of the fixture's plain servers.
  tolvatest::TestThriftServer users(std::make_shared<EDAMUserStoreProcessor>(users_), true, false);
  tolvatest::TestThriftServer notes(std::make_shared<EDAMNoteStoreProcessor>(notes_), true, false);
  ShareConfiguration::resetForTesting();
  ShareConfiguration::sharedInstanceWithConfigurator(
      kit::make<NoteConfigurator>(users.url("/edam/user"), notes.url("/edam/note/")));
  storeLogin();
  kit::Ref<ShareSharer> sharer = ShareSharer::sharerWithClassName(ShareEvernote::kName);
  sharer->setItem(ShareItem::text("secure").get());
  ASSERT_TRUE(sharer->send());
  EXPECT_TRUE(waitFor([&] { return notes_->count() == 1; }));
  EXPECT_EQ(sharer->lastError(), nullptr);
  EXPECT_EQ(notes.received().at(0).rfind("POST /edam/note/s7 HTTP/1.1\r\n", 0), 0u);
  // Trust is reset so later tests don't trust the test CA.
  EDAMClientFactory::setExtraTrustedCertificates({});
}

TEST_F(ShareEvernoteTest, TheMediaTagPutsHeightFirstAndDropsAPartialSize) {
  EDAMResource r;
  r.__set_mime("a\"b");
  r.data.__set_body("hello");
  // The sizes are rounded, 10.4 to 10 and 20.6 to 21, and height is written before width. The
  // quote in the mime is escaped.
  EXPECT_EQ(ShareEvernote::enMediaTagWithResource(r, 10.4, 20.6),
            "<en-media type=\"a&quot;b\" height=\"21\" width=\"10\" hash=\"5d41402abc4b2a76b9719d911017c592\"/>");
  // A zero in either size drops both attributes.
  EXPECT_EQ(ShareEvernote::enMediaTagWithResource(r, 10, 0),
            "<en-media type=\"a&quot;b\" hash=\"5d41402abc4b2a76b9719d911017c592\"/>");
}

}  // namespace

// A note store that says "later" (its system exception, its rate limit, an HTTP 503 or 429
// with Retry-After in seconds or as a date) keeps a queued note with its
// file; the note goes out by itself once the store is back.
TEST_F(ShareEvernoteTest, ANoteStoreThatSaysLaterKeepsAQueuedNoteWithItsFileUntilItIsBack) {
  storeLogin();
  tolvatest::TestHTTPServer busy;
  // Shared with the fallback, so one server can answer first 503 and then 429.
  auto status = std::make_shared<std::atomic<int>>(503);
  busy.setFallback([status](const tolvatest::RecordedRequest&) {
    tolvatest::TestResponse response = tolvatest::TestResponse::withStatus(status->load(), "Busy");
    // The 503 reply gives 120 seconds, and the 429 reply gives an HTTP date 300 seconds ahead.
    response.header("Retry-After", status->load() == 503 ? "120" : kit::HTTPDate::formatRFC1123(kit::Clock::now() + 300));
    return response;
  });
  kit::Ref<ShareItem> file = ShareItem::file(kit::Data::dataWithString("body"), "a.txt", "text/plain", "doc");
  ASSERT_TRUE(Share::addToOfflineQueue(file.get(), ShareEvernote::kName));
  kit::Ref<kit::MutableArray> list = Share::getOfflineQueueList();
  ASSERT_TRUE(list && list->count() == 1);
  // The entry's uid names its stored file under the queue path.
  const std::string uid = kit::cast<kit::String>(kit::cast<kit::Dictionary>(list->objectAtIndex(0))->objectForKey("uid"))->str();
  const std::string blob = Share::offlineQueuePath() + "/" + uid;
  // Waits until the offline queue is empty or absent, with a limit of 20.
  auto replayed = [] {
    kit::OperationQueue* q = Share::currentHelper()->offlineQueue();
    return loop().runUntil([q] { return !q || q->operationCount() == 0; }, 20);
  };
  struct Row {
    const char* name;
    std::function<void()> answer;
    double wait;
  };
  // Each row sets the next failure and the wait expected before the next retry. The system
  // exception uses the first back-off and the rate limit doubles it. The 503 row also moves the
  // note store to the busy server, which the 429 row keeps.
  const std::vector<Row> rows = {
      {"a system exception", [&] { notes_->errors = {-1}; }, Share::kFirstOfflineBackOff},
      {"its rate limit", [&] { notes_->errors = {-19}; }, 2 * Share::kFirstOfflineBackOff},
      {"503", [&] { status->store(503); configurator_->setNotes(busy.url("/edam/note/")); }, 120},
      {"429", [&] { status->store(429); }, 300},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].answer();
    // The first row starts the queue by hand. Each later row advances the clock by the previous
    // wait so that the queued note is retried.
    if (i == 0)
      Share::flushOfflineQueue();
    else
      loop().advance(rows[i - 1].wait);
    ASSERT_TRUE(replayed()) << rows[i].name;
    list = Share::getOfflineQueueList();
    EXPECT_TRUE(list && list->count() == 1) << rows[i].name;
    EXPECT_TRUE(kit::FileManager::fileExists(blob)) << rows[i].name;
    // Within one second of now plus the row's wait.
    EXPECT_NEAR(Share::offlineResumeTime(ShareEvernote::kName), kit::Clock::now() + rows[i].wait, 1) << rows[i].name;
  }
  // Only the 503 and 429 rows reached the busy server.
  EXPECT_EQ(busy.requestCount(), 2u);
  EXPECT_EQ(notes_->count(), 0u);
  configurator_->setNotes(noteServer_.url("/edam/note/"));
  // Advances the clock to the resume time so the queued note goes out without being asked.
  loop().advance(Share::offlineResumeTime(ShareEvernote::kName) - kit::Clock::now());
  ASSERT_TRUE(replayed());
  EXPECT_EQ(notes_->count(), 1u);
  list = Share::getOfflineQueueList();
  EXPECT_TRUE(!list || list->count() == 0);
  // Once the note has been sent, the queue entry and its file are both gone.
  EXPECT_FALSE(kit::FileManager::fileExists(blob));
}
