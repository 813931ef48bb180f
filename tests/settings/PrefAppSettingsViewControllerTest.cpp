/*
 * Drives the settings screens end to end from property-list descriptions written into a test
 * bundle. It covers the root page and its cells for switches, sliders, text fields, value lists
 * and title rows. It also covers child pages, screens and buttons found by class name, link and
 * mail rows, and keyboard, reload and rotation handling. Each test calls open, which writes
 * Root.plist, builds the navigation controller around the root page, puts it in a key window and
 * advances the loop so the page appears. Results are checked through the shared defaults and
 * through ChangeRecorder, which collects each change post with its key and value.
 */
#include "settings/PrefAppSettingsViewController.h"

#include <thread>

#include "SettingsTest.h"
#include "kit/foundation/ClassRegistry.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/HeadlessURLOpener.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"
#include "settings/PrefAppSettingsWebViewController.h"
#include "settings/PrefAutorotation.h"
#include "settings/PrefPSSliderSpecifierViewCell.h"
#include "settings/PrefPSTextFieldSpecifierViewCell.h"
#include "settings/PrefPSTitleValueSpecifierViewCell.h"
#include "settings/PrefPSToggleSwitchSpecifierViewCell.h"
#include "settings/PrefSpecifierValuesViewController.h"

using namespace settingstest;
using namespace tolva;
using kit::IndexPath;

namespace {

// Counts how often the settings end and returns whatever row heights, cells, header views and
// header heights a test puts in its fields; an unset optional or null ref means the delegate
// offers nothing.
struct Delegate : PrefSettingsDelegate {
  int ended = 0;
  std::optional<double> customHeight;
  kit::Ref<kit::TableViewCell> customCell;
  kit::Ref<kit::View> headerView;
  std::optional<double> headerHeight;
  std::vector<std::string> headerKeysAsked;

  void settingsViewControllerDidEnd(PrefAppSettingsViewController&) override { ++ended; }
  std::optional<double> tableViewHeightForSpecifier(kit::TableView&, PrefSpecifier&) override { return customHeight; }
  kit::Ref<kit::TableViewCell> tableViewCellForSpecifier(kit::TableView&, PrefSpecifier&) override { return customCell; }
  // Every header key asked about is logged, but only "custom_header" gets the test's view.
  kit::Ref<kit::View> tableViewViewForHeaderForKey(kit::TableView&, const std::string& key) override {
    headerKeysAsked.push_back(key);
    return key == "custom_header" ? headerView : nullptr;
  }
  std::optional<double> tableViewHeightForHeaderForKey(kit::TableView&, const std::string&) override {
    return headerHeight;
  }
};

// A screen reached by class name that wants the page's delegate and store.
class TestCustomScreen : public kit::ViewController, public PrefAcceptsSettingsDelegate, public PrefAcceptsSettingsStore {
 public:
  // Screens opened by class name receive the page's delegate and store through these two setters,
  // which this screen keeps so the test can compare them.
  void setDelegate(PrefSettingsDelegate* d) override { delegate = d; }
  void setSettingsStore(kit::Ref<PrefSettingsStore> s) override { store = std::move(s); }
  PrefSettingsDelegate* delegate = nullptr;
  kit::Ref<PrefSettingsStore> store;
};

// Builds a switch row's description from type, title and key, then adds any extra entries; an
// extra entry with one of those keys overwrites it.
kit::Ref<kit::Object> toggle(const char* title, const char* key, Entries extra = {}) {
  auto d = kit::MutableDictionary::dictionary();
  d->setObject(kit::str("PSToggleSwitchSpecifier"), "Type");
  d->setObject(kit::str(title), "Title");
  d->setObject(kit::str(key), "Key");
  for (const auto& [k, v] : extra) d->setObject(v, k);
  return d;
}

// Like toggle, but for any row type and without a key; callers pass "Key" in extra when the row
// stores a value.
kit::Ref<kit::Object> spec(const char* type, const char* title, Entries extra = {}) {
  auto d = kit::MutableDictionary::dictionary();
  d->setObject(kit::str(type), "Type");
  d->setObject(kit::str(title), "Title");
  for (const auto& [k, v] : extra) d->setObject(v, k);
  return d;
}

class PrefScreenTest : public SettingsTest {
 protected:
  // Writes the description before the navigation controller is built. The one-second loop advance
  // lets the page appear before its table is read.
  void open(std::vector<kit::Ref<kit::Object>> specifiers) {
    writeDescription("Settings.bundle/Root.plist", std::move(specifiers));
    nav = PrefAppSettingsViewController::settingsNavigationController(&delegate);
    root = kit::cast<PrefAppSettingsViewController>(nav->viewControllers().front());
    window = makeKeyWindow();
    window->setRootViewController(nav.get());
    loop().advance(1);
    table = root->tableView();
    ASSERT_NE(table, nullptr);
  }
  // The order matters. The window lets go of the controller first, then the references are
  // dropped, and the loop runs once more so pending work tied to the screens finishes before the
  // base fixture cleans up.
  void TearDown() override {
    if (window) window->setRootViewController(nullptr);
    window = nullptr;
    table = nullptr;
    root = nullptr;
    nav = nullptr;
    loop().advance(1);
    SettingsTest::TearDown();
  }
  // Returns null when the row's cell is of another class, so tests check the pointer before using
  // it.
  template <class Cell>
  Cell* cellAt(IndexPath p) {
    return dynamic_cast<Cell*>(table->cellForRowAtIndexPath(p));
  }
  kit::ViewController* top() { return nav->topViewController(); }
  // Pops without animation and runs the loop so the page underneath shows again.
  void back() {
    nav->popViewControllerAnimated(false);
    loop().advance(1);
  }

  Delegate delegate;
  kit::Ref<kit::Window> window;
  kit::Ref<kit::NavigationController> nav;
  kit::Ref<PrefAppSettingsViewController> root;
  kit::Ref<kit::TableView> table;
};

TEST_F(PrefScreenTest, ThePageShowsItsSectionsAndEndsThroughTheDelegate) {
  // The switch before the first group lands in an untitled section 0. Each group starts a new
  // section, so the trailing group gives an empty section 2.
  open({toggle("Loose", "loose"), group("First", "First footer"), toggle("A", "a"), group("Last", "Last footer")});
  EXPECT_EQ(nav->modalPresentationStyle(), kit::ViewController::ModalPresentationStyle::FormSheet);
  EXPECT_EQ(root->title(), "Settings");
  EXPECT_EQ(table->style(), kit::TableView::Style::Grouped);
  ASSERT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(table->numberOfRowsInSection(2), 0);
  EXPECT_EQ(table->titleForHeaderInSection(0), "");
  // A section without a title gets no header height.
  EXPECT_EQ(table->rectForHeaderInSection(0).height(), 0) << "no title, no header";
  EXPECT_EQ(table->titleForHeaderInSection(1), "First");
  EXPECT_EQ(table->titleForFooterInSection(1), "First footer");
  // The root page's last footer gets a credit line added after a blank line.
  EXPECT_EQ(table->titleForFooterInSection(2), "Last footer\n\nPowered by PrefKit");
  // The root page is the navigation delegate while it shows; ending the settings clears this.
  EXPECT_EQ(nav->delegate(), root.get());

  kit::BarButtonItem* done = root->navigationItem()->rightBarButtonItem();
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->isSystemItem());
  EXPECT_EQ(done->systemItem(), kit::BarButtonItem::SystemItem::Done);
  // The Done item calls settingsViewControllerDidEnd once and drops the navigation delegate.
  done->tap();
  EXPECT_EQ(delegate.ended, 1);
  EXPECT_EQ(nav->delegate(), nullptr);
}

TEST_F(PrefScreenTest, SwitchesStoreTheirTrueAndFalseValuesOrBooleans) {
  open({toggle("Plain", "plain", {{"DefaultValue", yes()}}),
        toggle("Words", "words", {{"TrueValue", s("on")}, {"FalseValue", s("off")}, {"DefaultValue", s("off")}})});
  auto* plain = cellAt<PrefPSToggleSwitchSpecifierViewCell>({0, 0});
  auto* words = cellAt<PrefPSToggleSwitchSpecifierViewCell>({0, 1});
  ASSERT_TRUE(plain && words);
  EXPECT_EQ(plain->label()->text(), "Plain");
  EXPECT_TRUE(plain->toggle()->isOn()) << "the default";
  // The default "off" equals FalseValue, so the switch starts off.
  EXPECT_FALSE(words->toggle()->isOn()) << "the default equals FalseValue";
  // A switch row changes through its switch; tapping the row itself selects nothing.
  EXPECT_FALSE(table->tapRow({0, 0})) << "switch rows are not selected";

  ChangeRecorder changes;
  // Turning the switch on stores TrueValue as text and posts one change with that key and value.
  words->toggle()->tap();
  EXPECT_EQ(defaults().stringForKey("words"), "on");
  ASSERT_EQ(changes.posts.size(), 1u);
  EXPECT_EQ(changes.posts[0].key, "words");
  EXPECT_TRUE(kit::isEqual(changes.valueOf(0), kit::str("on").get()));
  words->toggle()->tap();
  EXPECT_EQ(defaults().stringForKey("words"), "off");

  // A switch without TrueValue and FalseValue stores a boolean Number: here false, after turning
  // the default-on switch off. By now three changes have been posted.
  plain->toggle()->tap();
  auto* stored = dynamic_cast<kit::Number*>(defaults().objectForKey("plain").get());
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->isBool());
  EXPECT_FALSE(stored->boolValue());
  ASSERT_EQ(changes.posts.size(), 3u);
  EXPECT_EQ(changes.posts[2].key, "plain");
  EXPECT_TRUE(kit::isEqual(changes.valueOf(2), kit::Number::no()));
}

TEST_F(PrefScreenTest, SwitchesShowStoredValuesOfAnyType) {
  defaults().setObject(kit::str("on").get(), "words");
  // For a switch, an array reads as off even though that row's default is on.
  defaults().setObject(kit::Array::arrayWithObjects({kit::Number::yes()}).get(), "odd");
  // The text YES reads as on for a switch that has no TrueValue.
  defaults().setObject(kit::str("YES").get(), "text");
  open({toggle("Words", "words", {{"TrueValue", s("on")}, {"FalseValue", s("off")}}),
        toggle("Odd", "odd", {{"DefaultValue", yes()}}), toggle("Text", "text")});
  EXPECT_TRUE(cellAt<PrefPSToggleSwitchSpecifierViewCell>({0, 0})->toggle()->isOn());
  EXPECT_FALSE(cellAt<PrefPSToggleSwitchSpecifierViewCell>({0, 1})->toggle()->isOn()) << "an array reads as off";
  EXPECT_TRUE(cellAt<PrefPSToggleSwitchSpecifierViewCell>({0, 2})->toggle()->isOn());
}

TEST_F(PrefScreenTest, SlidersStoreFloats) {
  defaults().setObject(kit::Dictionary::dictionary().get(), "odd");
  open({spec("PSSliderSpecifier", "Volume", {{"Key", s("volume")}, {"MinimumValue", n(0)}, {"MaximumValue", n(10)},
                                             {"DefaultValue", s("2.5")}}),
        spec("PSSliderSpecifier", "Odd", {{"Key", s("odd")}, {"MinimumValue", n(0)}, {"MaximumValue", n(10)}})});
  auto* cell = cellAt<PrefPSSliderSpecifierViewCell>({0, 0});
  ASSERT_NE(cell, nullptr);
  // The text default "2.5" is read as the number 2.5.
  EXPECT_EQ(cell->slider()->value(), 2.5);
  EXPECT_EQ(cell->slider()->maximumValue(), 10);
  // With no MinimumValueImage, the image view is hidden.
  EXPECT_TRUE(cell->minImage()->isHidden());
  // A stored dictionary reads as 0, the minimum.
  EXPECT_EQ(cellAt<PrefPSSliderSpecifierViewCell>({0, 1})->slider()->value(), 0) << "a dictionary reads as 0";
  {
    // Images beside the description are decoded; a file that is no picture shows none.
    std::filesystem::path dir = std::filesystem::path(bundle_) / "Settings.bundle";
    // A real picture is copied in beside the description. loud.png holds plain text, so it decodes
    // to no image and its view stays hidden.
    std::filesystem::copy_file(std::string(TOLVA_RESOURCES_DIR) + "/info_done.png", dir / "quiet.png");
    writeText("Settings.bundle/loud.png", "not a picture");
    open({spec("PSSliderSpecifier", "Volume", {{"Key", s("volume")}, {"MinimumValue", n(0)}, {"MaximumValue", n(10)},
                                               {"MinimumValueImage", s("quiet.png")},
                                               {"MaximumValueImage", s("loud.png")}})});
    auto* pictured = cellAt<PrefPSSliderSpecifierViewCell>({0, 0});
    ASSERT_NE(pictured, nullptr);
    kit::Image* quiet = pictured->minImage()->image();
    ASSERT_NE(quiet, nullptr);
    EXPECT_TRUE(quiet->hasPixels());
    EXPECT_EQ(quiet->size(), (kit::Size{32, 32}));
    EXPECT_EQ(pictured->maxImage()->image(), nullptr);
    EXPECT_TRUE(pictured->maxImage()->isHidden());
    // open rebuilt the page, so the cell is fetched again from the new table before the slide
    // below.
    cell = cellAt<PrefPSSliderSpecifierViewCell>({0, 0});
  }

  ChangeRecorder changes;
  // Sliding stores a float and posts a Number whose type letter is 'f'.
  cell->slider()->slideTo(7.25);
  EXPECT_EQ(defaults().floatForKey("volume"), 7.25f);
  ASSERT_EQ(changes.posts.size(), 1u);
  auto* value = dynamic_cast<kit::Number*>(changes.valueOf(0));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->typeLetter(), 'f');
  EXPECT_EQ(value->floatValue(), 7.25f);
}

TEST_F(PrefScreenTest, TextFieldsStoreWhenEditingEnds) {
  // A stored integer shows in the field as its decimal text, "42".
  defaults().setInteger(42, "number");
  open({spec("PSTextFieldSpecifier", "Name", {{"Key", s("name")}, {"DefaultValue", s("anon")},
                                              {"KeyboardType", s("EmailAddress")}, {"IsSecure", yes()}}),
        spec("PSTextFieldSpecifier", "Number", {{"Key", s("number")}})});
  auto* cell = cellAt<PrefPSTextFieldSpecifierViewCell>({0, 0});
  ASSERT_NE(cell, nullptr);
  PrefTextField* field = cell->textField();
  EXPECT_EQ(field->text(), "anon");
  EXPECT_EQ(field->key(), "name");
  EXPECT_EQ(field->keyboardType(), kit::KeyboardType::EmailAddress);
  EXPECT_TRUE(field->isSecureTextEntry());
  // The return key is Done even though no ReturnKeyType entry was given.
  EXPECT_EQ(field->returnKeyType(), kit::ReturnKeyType::Done);
  EXPECT_EQ(cellAt<PrefPSTextFieldSpecifierViewCell>({0, 1})->textField()->text(), "42");

  ChangeRecorder changes;
  // Tapping a text field row selects it and makes its field the first responder, which the page
  // tracks as currentFirstResponder.
  EXPECT_TRUE(table->tapRow({0, 0}));
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(root->currentFirstResponder(), field);
  field->typeText(" me");
  // Typing changes only the field; nothing reaches defaults until editing ends.
  EXPECT_TRUE(changes.posts.empty()) << "typing alone stores nothing";
  EXPECT_FALSE(defaults().exists("name"));
  // Pressing return ends editing, clears the page's first responder, stores the field's text and
  // posts one change.
  field->pressReturn();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(root->currentFirstResponder(), nullptr);
  EXPECT_EQ(defaults().stringForKey("name"), "anon me");
  ASSERT_EQ(changes.posts.size(), 1u);
  EXPECT_TRUE(kit::isEqual(changes.valueOf(0), kit::str("anon me").get()));
}

TEST_F(PrefScreenTest, ATextWithALineBreakOrNulIsRefused) {
  defaults().setString("Agent/1", "agent");
  open({spec("PSTextFieldSpecifier", "Agent", {{"Key", s("agent")}})});
  PrefTextField* field = cellAt<PrefPSTextFieldSpecifierViewCell>({0, 0})->textField();
  ChangeRecorder changes;
  // Each text holds a CR, LF or NUL; the third is built with an explicit length of 5 so its NUL is
  // kept. Each is refused on return: the stored value stays, the field shows it again, and nothing
  // is posted.
  for (const std::string& bad : {std::string("Evil\r\nX-A: 1"), std::string("Evil\n"), std::string("Ev\0il", 5)}) {
    ASSERT_TRUE(table->tapRow({0, 0}));
    field->setText(bad);
    field->pressReturn();
    EXPECT_EQ(defaults().stringForKey("agent"), "Agent/1");
    EXPECT_EQ(field->text(), "Agent/1");
  }
  EXPECT_TRUE(changes.posts.empty());
  // An ordinary text afterwards is stored and posted once.
  ASSERT_TRUE(table->tapRow({0, 0}));
  field->setText("Agent/2 (fine)");
  field->pressReturn();
  EXPECT_EQ(defaults().stringForKey("agent"), "Agent/2 (fine)");
  EXPECT_EQ(changes.posts.size(), 1u);
}

TEST_F(PrefScreenTest, TextFieldCellLayout) {
  open({spec("PSTextFieldSpecifier", "Name", {{"Key", s("name")}}), spec("PSTextFieldSpecifier", "", {{"Key", s("x")}}),
        spec("PSTextFieldSpecifier", "A Rather Long Address Title", {{"Key", s("long")}})});
  auto* cell = cellAt<PrefPSTextFieldSpecifierViewCell>({0, 0});
  cell->layoutIfNeeded();
  kit::Rect label = cell->label()->frame();
  kit::Rect field = cell->textField()->frame();
  double w = cell->contentView()->bounds().width();
  // A short title still reserves 97 points for the label, and the field starts 5 points after
  // that.
  EXPECT_EQ(field.x(), label.x() + 97 + 5) << "a short title still leaves 97 points";
  // The field's right edge mirrors the label's left margin inside the content view.
  EXPECT_EQ(field.maxX(), w - label.x());
  auto* untitled = cellAt<PrefPSTextFieldSpecifierViewCell>({0, 1});
  untitled->layoutIfNeeded();
  // With no title, the field starts where the label would.
  EXPECT_EQ(untitled->textField()->frame().x(), untitled->label()->frame().x());
  // A long title is not cut: it is as wide as its text, and the field starts after it.
  auto* titled = cellAt<PrefPSTextFieldSpecifierViewCell>({0, 2});
  titled->layoutIfNeeded();
  kit::Rect title = titled->label()->frame();
  // sizeThatFits({}) gives the label's natural width. The frame is at least that wide, and the
  // field after it still keeps kMinimumFieldWidth.
  EXPECT_GE(title.width(), titled->label()->sizeThatFits({}).width);
  EXPECT_GE(titled->textField()->frame().x(), title.maxX());
  EXPECT_GE(titled->textField()->frame().width(), PrefPSTextFieldSpecifierViewCell::kMinimumFieldWidth);
}

// A two-value list, g and b titled Good and Better, with g as the default and a footer; the
// value-list tests share it.
kit::Ref<kit::Object> engineList() {
  return spec("PSMultiValueSpecifier", "Engine",
              {{"Key", s("engine")}, {"DefaultValue", s("g")}, {"Values", list({s("g"), s("b")})},
               {"Titles", list({s("Good"), s("Better")})}, {"FooterText", s("Pick one")}});
}

TEST_F(PrefScreenTest, ValueListPickAndRepick) {
  open({engineList()});
  auto* row = cellAt<PrefPSTitleValueSpecifierViewCell>({0, 0});
  ASSERT_NE(row, nullptr);
  // The row shows the title of the current value, here "Good" for the default g, and has a
  // disclosure arrow.
  EXPECT_EQ(row->detailTextLabel()->text(), "Good");
  EXPECT_EQ(row->accessoryType(), kit::TableViewCell::AccessoryType::DisclosureIndicator);

  EXPECT_TRUE(table->tapRow({0, 0}));
  loop().advance(1);
  auto* list = dynamic_cast<PrefSpecifierValuesViewController*>(top());
  ASSERT_NE(list, nullptr);
  // While the list shows, the page remembers which row opened it.
  EXPECT_EQ(root->currentIndexPath(), (IndexPath{0, 0}));
  EXPECT_EQ(list->title(), "Engine");
  EXPECT_EQ(list->checkedItem(), (IndexPath{0, 0}));
  kit::TableView* lt = list->tableView();
  EXPECT_EQ(lt->numberOfRowsInSection(0), 2);
  EXPECT_EQ(lt->titleForFooterInSection(0), "Pick one");
  EXPECT_EQ(lt->cellForRowAtIndexPath({0, 0})->accessoryType(), kit::TableViewCell::AccessoryType::Checkmark);
  EXPECT_EQ(lt->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "Better");
  EXPECT_EQ(nav->delegate(), root.get()) << "the list does not end the settings";

  ChangeRecorder changes;
  // Picking Better stores b, posts one change, and moves both the checkmark and the checked text
  // color to that row.
  lt->tapRow({0, 1});
  EXPECT_EQ(defaults().stringForKey("engine"), "b");
  ASSERT_EQ(changes.posts.size(), 1u);
  EXPECT_EQ(changes.posts[0].key, "engine");
  EXPECT_TRUE(kit::isEqual(changes.valueOf(0), kit::str("b").get()));
  EXPECT_EQ(lt->cellForRowAtIndexPath({0, 1})->accessoryType(), kit::TableViewCell::AccessoryType::Checkmark);
  EXPECT_EQ(lt->cellForRowAtIndexPath({0, 1})->textLabel()->textColor(),
            PrefSpecifierValuesViewController::checkedTextColor());
  EXPECT_EQ(lt->cellForRowAtIndexPath({0, 0})->accessoryType(), kit::TableViewCell::AccessoryType::None);
  // Picking the checked value again neither stores nor posts.
  lt->tapRow({0, 1});
  EXPECT_EQ(changes.posts.size(), 1u) << "picking the marked value again posts nothing";

  // A change made elsewhere moves the mark while the list shows.
  defaults().setObject(kit::str("g").get(), "engine");
  EXPECT_EQ(list->checkedItem(), (IndexPath{0, 0}));
  // One made on a loading thread moves it on the main thread only.
  std::thread([&] { defaults().setObject(kit::str("b").get(), "engine"); }).join();
  EXPECT_EQ(list->checkedItem(), (IndexPath{0, 0}));
  // Draining the loop runs the update that the other thread's write queued for the main loop.
  loop().drain();
  EXPECT_EQ(list->checkedItem(), (IndexPath{0, 1}));
  // Set back to g so the row shows Good after returning.
  defaults().setObject(kit::str("g").get(), "engine");

  back();
  EXPECT_EQ(cellAt<PrefPSTitleValueSpecifierViewCell>({0, 0})->detailTextLabel()->text(), "Good");
  // Going back clears the remembered row.
  EXPECT_EQ(root->currentIndexPath(), std::nullopt);
  // The same list screen serves the row again.
  table->tapRow({0, 0});
  loop().advance(1);
  EXPECT_EQ(top(), list);
}

TEST_F(PrefScreenTest, ValueListsThatDoNotLineUp) {
  defaults().setObject(kit::str("zzz").get(), "engine");
  open({engineList(), spec("PSMultiValueSpecifier", "Short",
                           {{"Key", s("short")}, {"DefaultValue", n(3)}, {"Values", list({n(1), n(2), n(3)})},
                            {"Titles", list({s("One")})}})});
  // zzz is neither g nor b, so the row's detail is empty.
  EXPECT_EQ(cellAt<PrefPSTitleValueSpecifierViewCell>({0, 0})->detailTextLabel()->text(), "")
      << "a stored value outside the list has no title";
  table->tapRow({0, 0});
  loop().advance(1);
  auto* list = dynamic_cast<PrefSpecifierValuesViewController*>(top());
  ASSERT_NE(list, nullptr);
  // With no matching value, no row is checked and the list stays scrolled to the top.
  EXPECT_EQ(list->checkedItem(), std::nullopt);
  EXPECT_EQ(list->tableView()->contentOffset().y, 0);
  for (long r = 0; r < 2; ++r) {
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath({0, r})->accessoryType(),
              kit::TableViewCell::AccessoryType::None);
  }
  back();

  table->tapRow({0, 1});
  loop().advance(1);
  kit::TableView* lt = list->tableView();
  // Three values but one title. Rows past the titles show the value itself, and the default 3
  // checks row 2.
  ASSERT_EQ(lt->numberOfRowsInSection(0), 3);
  EXPECT_EQ(lt->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "One");
  EXPECT_EQ(lt->cellForRowAtIndexPath({0, 2})->textLabel()->text(), "3") << "a value without a title shows itself";
  EXPECT_EQ(list->checkedItem(), (IndexPath{0, 2}));
  ChangeRecorder changes;
  lt->tapRow({0, 1});
  // Picking row 1 stores its value, the number 2, and posts once.
  EXPECT_EQ(defaults().integerForKey("short"), 2);
  EXPECT_EQ(changes.posts.size(), 1u);
}

TEST_F(PrefScreenTest, TitleValueRows) {
  defaults().setObject(kit::str("2.0").get(), "version");
  open({spec("PSTitleValueSpecifier", "Version", {{"Key", s("version")}, {"DefaultValue", s("1.0")}}),
        spec("PSTitleValueSpecifier", "", {{"Key", s("mode")}, {"DefaultValue", n(1)},
                                          {"Values", list({n(1)})}, {"Titles", list({s("Fast")})}})});
  auto* version = cellAt<PrefPSTitleValueSpecifierViewCell>({0, 0});
  // The stored "2.0" replaces the "1.0" default.
  EXPECT_EQ(version->detailTextLabel()->text(), "2.0");
  // Title-value rows are for display only: no interaction and no accessory.
  EXPECT_FALSE(version->isUserInteractionEnabled());
  EXPECT_EQ(version->accessoryType(), kit::TableViewCell::AccessoryType::None);
  auto* untitled = cellAt<PrefPSTitleValueSpecifierViewCell>({0, 1});
  untitled->layoutIfNeeded();
  // With an empty title, the default 1 is looked up in Values and Titles as "Fast". That title
  // fills the title label, placed at x 9.
  EXPECT_EQ(untitled->textLabel()->text(), "Fast") << "without a title the value takes its place";
  EXPECT_EQ(untitled->textLabel()->frame().x(), 9);
}

TEST_F(PrefScreenTest, ChildPagesAreOneReusedScreen) {
  writeDescription("Settings.bundle/ChildA.plist", {group("In A"), toggle("A1", "a1")});
  writeDescription("Settings.bundle/ChildB.plist", {group("In B"), toggle("B1", "b1"), toggle("B2", "b2")});
  open({spec("PSChildPaneSpecifier", "Child A", {{"File", s("ChildA")}}),
        spec("PSChildPaneSpecifier", "Child B", {{"File", s("ChildB")}}), group("End")});
  // The credit footer appears on the root's last section; here section 1 holds only the End group.
  EXPECT_EQ(table->titleForFooterInSection(1), "Powered by PrefKit");
  table->tapRow({0, 0});
  loop().advance(1);
  // Tapping a child row pushes a settings page for the row's File.
  auto* child = dynamic_cast<PrefAppSettingsViewController*>(top());
  ASSERT_NE(child, nullptr);
  ASSERT_NE(child, root.get());
  EXPECT_EQ(child->file(), "ChildA");
  EXPECT_EQ(child->title(), "Child A");
  // Child pages have no Done button and share the root's delegate and settings store.
  EXPECT_FALSE(child->showDoneButton());
  EXPECT_EQ(child->navigationItem()->rightBarButtonItem(), nullptr);
  EXPECT_EQ(child->delegate(), &delegate);
  EXPECT_EQ(child->settingsStore(), root->settingsStore());
  EXPECT_EQ(child->tableView()->titleForHeaderInSection(0), "In A");
  EXPECT_EQ(child->tableView()->titleForFooterInSection(0), "") << "child pages carry no credits";

  back();
  table->tapRow({0, 1});
  loop().advance(1);
  // The second child row reuses the same child controller, retitled and refilled with ChildB's two
  // rows.
  EXPECT_EQ(top(), child) << "the same child screen serves every child row";
  EXPECT_EQ(child->title(), "Child B");
  EXPECT_EQ(child->tableView()->numberOfRowsInSection(0), 2);
}

TEST_F(PrefScreenTest, CustomScreensByClassNameAndMissingNames) {
  auto& registry = kit::ClassRegistry::shared();
  // The registry maps a class name to a factory. The name is unregistered at the end so later
  // tests don't find it.
  registry.registerClass("TestCustomScreen", [] { return kit::Ref<kit::Object>(new TestCustomScreen()); });
  writeDescription("Settings.bundle/Fallback.plist", {toggle("F", "f")});
  writeText("help.html", "<title>Help</title>");
  open({spec("PSChildPaneSpecifier", "Custom", {{"PrefViewControllerClass", s("TestCustomScreen")}}),
        spec("PSChildPaneSpecifier", "Missing with file",
             {{"PrefViewControllerClass", s("NoSuchScreen")}, {"File", s("Fallback")}}),
        spec("PSChildPaneSpecifier", "Missing", {{"PrefViewControllerClass", s("NoSuchScreen")}}),
        spec("PSChildPaneSpecifier", "Help",
             {{"PrefViewControllerClass", s("PrefAppSettingsWebViewController")},
              {"PrefViewControllerSelector", s("initWithFile:key:")}, {"File", s("help.html")}, {"Key", s("help")}}),
        spec("PSChildPaneSpecifier", "Bad selector",
             {{"PrefViewControllerClass", s("TestCustomScreen")}, {"PrefViewControllerSelector", s("initWithNothing:")}})});

  table->tapRow({0, 0});
  loop().advance(1);
  auto* custom = dynamic_cast<TestCustomScreen*>(top());
  ASSERT_NE(custom, nullptr);
  // The custom screen was handed the page's delegate and the root's store.
  EXPECT_EQ(custom->delegate, &delegate);
  EXPECT_EQ(custom->store.get(), root->settingsStore());
  // Pushing a screen of its own clears the navigation delegate without ending the settings;
  // popping back restores it.
  EXPECT_EQ(nav->delegate(), nullptr) << "a screen of its own does not end the settings";
  EXPECT_EQ(delegate.ended, 0);
  back();
  EXPECT_EQ(nav->delegate(), root.get());

  // An unknown class with a File falls back to a settings page for that file.
  table->tapRow({0, 1});
  loop().advance(1);
  auto* fallback = dynamic_cast<PrefAppSettingsViewController*>(top());
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->file(), "Fallback");
  back();

  size_t depth = nav->viewControllers().size();
  // An unknown class without a File: the tap is handled, nothing is pushed, and the selection is
  // cleared.
  EXPECT_TRUE(table->tapRow({0, 2}));
  loop().advance(1);
  EXPECT_EQ(nav->viewControllers().size(), depth);
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);

  // A known class with an initializer it lacks: nothing is pushed.
  EXPECT_TRUE(table->tapRow({0, 4}));
  loop().advance(1);
  EXPECT_EQ(nav->viewControllers().size(), depth) << "an initializer the class lacks is a missing class";

  // The web screen named with initWithFile:key: gets a file URL ending in help.html.
  table->tapRow({0, 3});
  loop().advance(1);
  auto* help = dynamic_cast<PrefAppSettingsWebViewController*>(top());
  ASSERT_NE(help, nullptr);
  ASSERT_NE(help->url(), nullptr);
  EXPECT_TRUE(help->url()->isFileURL());
  EXPECT_EQ(help->url()->lastPathComponent(), "help.html");
  registry.unregisterClass("TestCustomScreen");
}

TEST_F(PrefScreenTest, ButtonsCallClassFunctionsByName) {
  auto& registry = kit::ClassRegistry::shared();
  std::vector<std::pair<kit::Object*, std::string>> calls;
  // The registered function receives the calling page as argument 0 and the row's Key as argument
  // 1; a key that is not a string is logged as "?".
  registry.registerClassFunction("TestButtons", "onDoIt", [&](const kit::ClassCall& call) -> kit::Ref<kit::Object> {
    auto* key = dynamic_cast<kit::String*>(call.arg(1));
    calls.emplace_back(call.arg(0), key ? key->str() : "?");
    return nullptr;
  });
  open({spec("PrefButtonSpecifier", "Do it",
             {{"PrefButtonClass", s("TestButtons")}, {"PrefButtonAction", s("onDoIt:key:")}, {"Key", s("do_key")}}),
        spec("PrefButtonSpecifier", "No class", {{"PrefButtonClass", s("NoSuchClass")}, {"PrefButtonAction", s("onDoIt:key:")}}),
        spec("PrefButtonSpecifier", "No action",
             {{"PrefButtonClass", s("TestButtons")}, {"PrefButtonAction", s("onNothing:key:")}})});
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "Do it");
  // A button row is in the type of the screen's other rows.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->font().pointSize, kit::Font::labelFontSize());
  table->tapRow({0, 0});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, root.get());
  EXPECT_EQ(calls[0].second, "do_key");
  // The button row does not stay selected after the call.
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  // With an unknown class or action, the tap is handled but nothing is called.
  EXPECT_TRUE(table->tapRow({0, 1}));
  EXPECT_TRUE(table->tapRow({0, 2}));
  EXPECT_EQ(calls.size(), 1u);
  registry.unregisterClass("TestButtons");
}

TEST_F(PrefScreenTest, LinkAndMailRows) {
  // File holds the link opened on tap; DefaultValue is shown as the row's detail.
  open({spec("PrefOpenURLSpecifier", "Site", {{"File", s("https://example.org/")}, {"DefaultValue", s("example.org")}}),
        spec("PrefMailComposeSpecifier", "Write to us",
             {{"PrefMailComposeSubject", s("Hello")},
              {"PrefMailComposeToRecipents", list({s("a@example.org")})},
              {"PrefMailComposeCcRecipents", list({s("c@example.org"), n(5)})},
              {"PrefMailComposeBody", s("Dear team,")}})});
  EXPECT_EQ(cellAt<PrefPSTitleValueSpecifierViewCell>({0, 0})->detailTextLabel()->text(), "example.org");
  table->tapRow({0, 0});
  // The headless opener records URLs instead of opening them.
  auto& opened = kit::Application::sharedApplication()->headlessURLOpener().openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://example.org/");

  // The mail row presents a composer filled from the description's entries.
  table->tapRow({0, 1});
  auto* composer = dynamic_cast<kit::MailComposeViewController*>(root->presentedViewController());
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(composer->subject(), "Hello");
  EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"a@example.org"});
  // The number in the Cc list is dropped; only strings become recipients.
  EXPECT_EQ(composer->ccRecipients(), std::vector<std::string>{"c@example.org"});
  EXPECT_EQ(composer->modalPresentationStyle(), kit::ViewController::ModalPresentationStyle::FormSheet);
  // The body is the given text, then three newlines, then a version line.
  EXPECT_EQ(composer->messageBody().rfind("Dear team,\n\n\nTolva Version : ", 0), 0u) << composer->messageBody();
  EXPECT_FALSE(composer->isBodyHTML());
  loop().advance(1);
  // Finishing the mail dismisses the composer once the loop runs.
  composer->finish(kit::MailComposeResult::Sent);
  loop().advance(1);
  EXPECT_EQ(root->presentedViewController(), nullptr);

  // When mail cannot be sent, the row shows an alert instead of a composer. The flag is set back
  // to true right after the tap, so the rest of the suite has mail available.
  kit::MailComposeViewController::setCanSendMail(false);
  table->tapRow({0, 1});
  kit::MailComposeViewController::setCanSendMail(true);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  kit::AlertView* alert = kit::AlertView::topVisibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Mail not configured");
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
  alert->dismissWithClickedButtonIndex(0, false);

  // An HTML body that is not there leaves a plain mail without markup.
  open({spec("PrefMailComposeSpecifier", "Write", {{"PrefMailComposeBodyIsHTML", yes()}})});
  table->tapRow({0, 0});
  auto* plain = dynamic_cast<kit::MailComposeViewController*>(root->presentedViewController());
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->isBodyHTML());
  // Asking for HTML without a body gives a plain body that starts with the three newlines and the
  // version line and holds no markup.
  EXPECT_EQ(plain->messageBody().rfind("\n\n\nTolva Version : ", 0), 0u) << plain->messageBody();
  EXPECT_EQ(plain->messageBody().find("<br>"), std::string::npos) << plain->messageBody();
}

TEST_F(PrefScreenTest, CustomViewRowsAndHeaderHeights) {
  // The third argument to group is the header key the delegate is asked about; group("") makes an
  // untitled section.
  open({group("custom group", nullptr, "custom_header"), spec("PrefCustomViewSpecifier", "Custom", {{"Key", s("cv")}}),
        group("A title"), toggle("T", "t"), group("")});
  // A custom view row takes its height from the delegate, so with no answer it is 0.
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 0) << "no height from the delegate: 0";
  EXPECT_EQ(table->rectForHeaderInSection(1).height(), 21 + 15) << "one line of bold 17-point text, plus 15";
  EXPECT_EQ(table->rectForHeaderInSection(2).height(), 0);

  // Once the delegate answers, reloadData uses its row height, cell, header view and header
  // height.
  delegate.customHeight = 80;
  delegate.customCell = kit::TableViewCell::cell(kit::TableViewCell::Style::Default, "mine");
  delegate.headerView = kit::View::view({0, 0, 100, 30});
  delegate.headerHeight = 55;
  table->reloadData();
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 80);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), delegate.customCell.get());
  EXPECT_EQ(table->headerViewForSection(0), delegate.headerView.get());
  EXPECT_EQ(table->rectForHeaderInSection(0).height(), 55);
  // A header height of 0 from the delegate is not used; the titled header's 21 + 15 = 36 comes
  // back.
  delegate.headerHeight = 0;
  table->reloadData();
  EXPECT_EQ(table->rectForHeaderInSection(0).height(), 21 + 15) << "a zero height falls back to the title";
}

TEST_F(PrefScreenTest, KeyboardShrinksTheTableAndScrollsTheFieldIntoView) {
  std::vector<kit::Ref<kit::Object>> rows;
  // Twelve switches above and twelve below put the text field at row 12.
  for (int i = 0; i < 12; ++i) rows.push_back(toggle("T", "t"));
  rows.push_back(spec("PSTextFieldSpecifier", "Name", {{"Key", s("name")}}));
  for (int i = 0; i < 12; ++i) rows.push_back(toggle("T", "t"));
  open(std::move(rows));
  double before = table->frame().height();
  EXPECT_TRUE(table->tapRow({0, 12}));
  ASSERT_TRUE(kit::Keyboard::isVisible());
  // The page remembers the row at the top before the keyboard appeared, here row 0.
  EXPECT_EQ(root->topmostRowBeforeKeyboardWasShown(), (IndexPath{0, 0}));
  // The table shrinks by exactly the keyboard's height.
  EXPECT_EQ(table->frame().height(), before - kit::Keyboard::frame().height());
  kit::Rect row = table->rectForRowAtIndexPath({0, 12});
  // The row is centred, so the offset is the row's midY minus half the shrunken table's height.
  EXPECT_NEAR(table->contentOffset().y, row.midY() - table->bounds().height() / 2, 0.5)
      << "the edited row is scrolled to the middle";

  root->currentFirstResponder()->resignFirstResponder();
  EXPECT_FALSE(kit::Keyboard::isVisible());
  EXPECT_EQ(table->frame().height(), before);

  // A desktop keyboard takes no room: the table keeps its height.
  kit::Keyboard::setTakesNoRoom(true);
  EXPECT_TRUE(table->tapRow({0, 12}));
  ASSERT_TRUE(kit::Keyboard::isVisible());
  EXPECT_EQ(table->frame().height(), before);
  root->currentFirstResponder()->resignFirstResponder();
  // Reset so later tests get a keyboard that takes room.
  kit::Keyboard::setTakesNoRoom(false);
}

TEST_F(PrefScreenTest, DelayedReloadAndObserversEndWithTheScreen) {
  // Counted before opening so the observers the page adds can be told apart.
  size_t baseline = kit::NotificationCenter::defaultCenter().observerCount();
  open({toggle("T", "t")});
  EXPECT_GT(kit::NotificationCenter::defaultCenter().observerCount(), baseline);
  int reloads = table->reloadCount();
  // reload is put off by half a second: nothing has happened at 0.4 s, and one reload is done by
  // 0.6 s.
  root->reload();
  loop().advance(0.4);
  EXPECT_EQ(table->reloadCount(), reloads);
  loop().advance(0.2);
  EXPECT_EQ(table->reloadCount(), reloads + 1);

  // Going to the background saves the settings; coming back reloads, 0.5 s later.
  defaults().setBool(true, "t");
  kit::Application::sharedApplication()->enterBackground();
  EXPECT_TRUE(std::filesystem::exists(defaults().path()));
  kit::Application::sharedApplication()->enterForeground();
  // 0.6 s covers the half-second delay, giving the second reload since open.
  loop().advance(0.6);
  EXPECT_EQ(table->reloadCount(), reloads + 2);

  root->reload();
  const void* screen = root.get();
  // The delayed reload is a perform request tied to the screen. Releasing the window, root and
  // navigation controller cancels it, so the count drops to 0.
  EXPECT_EQ(kit::RunLoop::main().pendingPerformRequestCount(screen), 1u);
  window->setRootViewController(nullptr);
  window = nullptr;
  root = nullptr;
  nav = nullptr;
  EXPECT_EQ(kit::RunLoop::main().pendingPerformRequestCount(screen), 0u);
  loop().advance(1);
  // After the loop runs, the page's observers are gone and the count is back to the baseline.
  EXPECT_EQ(kit::NotificationCenter::defaultCenter().observerCount(), baseline);
}

TEST_F(PrefScreenTest, ShowingAForeignScreenEndsTheSettings) {
  open({toggle("T", "t")});
  kit::Ref<kit::ViewController> other(new kit::ViewController());
  // Pushing any other controller onto the settings stack ends the settings through the delegate.
  nav->pushViewController(other.get(), false);
  EXPECT_EQ(delegate.ended, 1);
}

TEST_F(PrefScreenTest, RotationFollowsTheInstalledRule) {
  open({toggle("T", "t")});
  // With no rule installed, landscape is allowed.
  EXPECT_TRUE(root->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::LandscapeLeft));
  const kit::Object* asked = nullptr;
  // The rule gets the asking controller and the orientation; here it allows portrait only.
  PrefAutorotation::setRule([&](const kit::Object* c, kit::InterfaceOrientation o) {
    asked = c;
    return o == kit::InterfaceOrientation::Portrait;
  });
  EXPECT_FALSE(root->shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation::LandscapeLeft));
  EXPECT_EQ(asked, root.get());
  // Cleared so later tests see the default rule again.
  PrefAutorotation::setRule(nullptr);
}

}  // namespace
