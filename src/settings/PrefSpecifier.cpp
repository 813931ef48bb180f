/*
 * Wraps one settings specifier dictionary and reads its fields as typed values. Plain text fields
 * go through textOf, which accepts a string or a number and gives "" for anything else. Titles and
 * footer text also pass through settingsReader_ for localization when one is set. Multi-value and
 * title-value specifiers copy their Values and Titles into multipleValuesDict_ at construction,
 * and titleForCurrentValue maps a stored value to its title by position. Keyboard and text-input
 * options map fixed names to kit enums and fall back to defaults.
 */
#include "settings/PrefSpecifier.h"

#include "kit/foundation/Number.h"
#include "kit/foundation/String.h"
#include "settings/PrefSettingsReader.h"
#include "settings/PrefStoredValue.h"

namespace tolva {
namespace {

// Text of a description value: a string as written, a number's text, else "".
std::string textOf(const kit::Object* o) {
  if (auto* s = dynamic_cast<const kit::String*>(o)) return s->str();
  if (auto* n = dynamic_cast<const kit::Number*>(o)) return n->description();
  return {};
}

}  // namespace

PrefSpecifier::PrefSpecifier(kit::Ref<kit::Dictionary> specifier)
    : specifierDict_(specifier ? std::move(specifier) : kit::Dictionary::dictionary()) {
  std::string t = type();
  // Only these two types get multipleValuesDict_; for every other type multipleValues and
  // multipleTitles return null and multipleValuesCount returns 0.
  if (t == kPSMultiValueSpecifier || t == kPSTitleValueSpecifier) {
    kit::Ref<kit::MutableDictionary> values = kit::MutableDictionary::dictionary();
    // An absent key is left out of the copy instead of being stored as null.
    if (kit::Object* v = specifierDict_->objectForKey("Values")) values->setObject(v, "Values");
    if (kit::Object* v = specifierDict_->objectForKey("Titles")) values->setObject(v, "Titles");
    multipleValuesDict_ = values;
  }
}

std::string PrefSpecifier::stringFor(const char* key) const { return textOf(specifierDict_->objectForKey(key)); }

std::string PrefSpecifier::localized(const std::string& text) const {
  // Without a reader, the text comes back unchanged.
  return settingsReader_ ? settingsReader_->titleForStringId(text) : text;
}

std::string PrefSpecifier::localizedObjectForKey(const std::string& key) const {
  // A Title or FooterText that is neither a string nor a number is localized from "".
  return localized(textOf(specifierDict_->objectForKey(key)));
}

// Every accessor reads the dictionary on each call, and nothing is cached.
std::string PrefSpecifier::type() const { return stringFor("Type"); }
std::string PrefSpecifier::key() const { return stringFor("Key"); }
std::string PrefSpecifier::title() const { return localizedObjectForKey("Title"); }
std::string PrefSpecifier::footerText() const { return localizedObjectForKey("FooterText"); }
std::string PrefSpecifier::file() const { return stringFor("File"); }
std::string PrefSpecifier::viewControllerClass() const { return stringFor("PrefViewControllerClass"); }
std::string PrefSpecifier::viewControllerSelector() const { return stringFor("PrefViewControllerSelector"); }
std::string PrefSpecifier::buttonClass() const { return stringFor("PrefButtonClass"); }
std::string PrefSpecifier::buttonAction() const { return stringFor("PrefButtonAction"); }

kit::Object* PrefSpecifier::defaultValue() const { return specifierDict_->objectForKey("DefaultValue"); }

std::string PrefSpecifier::defaultStringValue() const {
  kit::Object* d = defaultValue();
  // Uses description, so a number default gives its text form; with no DefaultValue the result is
  // "".
  return d ? d->description() : std::string();
}

bool PrefSpecifier::defaultBoolValue() const {
  kit::Object* d = defaultValue();
  // The specifier's own TrueValue and FalseValue are matched first. With TrueValue "on" and
  // DefaultValue "on" the result is true whatever boolOf would make of "on". When TrueValue and
  // FalseValue are equal, true wins, and boolOf decides only when neither matches.
  if (d && kit::isEqual(d, trueValue())) return true;
  if (d && kit::isEqual(d, falseValue())) return false;
  return pref_value::boolOf(d);
}

kit::Object* PrefSpecifier::trueValue() const { return specifierDict_->objectForKey("TrueValue"); }
kit::Object* PrefSpecifier::falseValue() const { return specifierDict_->objectForKey("FalseValue"); }
// A missing or non-numeric MinimumValue reads as 0 through floatOf, and MaximumValue does the
// same.
float PrefSpecifier::minimumValue() const { return pref_value::floatOf(specifierDict_->objectForKey("MinimumValue")); }
float PrefSpecifier::maximumValue() const { return pref_value::floatOf(specifierDict_->objectForKey("MaximumValue")); }
std::string PrefSpecifier::minimumValueImage() const { return stringFor("MinimumValueImage"); }
std::string PrefSpecifier::maximumValueImage() const { return stringFor("MaximumValueImage"); }
// A missing IsSecure reads as false.
bool PrefSpecifier::isSecure() const { return pref_value::boolOf(specifierDict_->objectForKey("IsSecure")); }

kit::KeyboardType PrefSpecifier::keyboardType() const {
  std::string k = stringFor("KeyboardType");
  // "Alphabet" maps to ASCIICapable. A missing or unrecognized name gives the default keyboard.
  if (k == "Alphabet") return kit::KeyboardType::ASCIICapable;
  if (k == "NumbersAndPunctuation") return kit::KeyboardType::NumbersAndPunctuation;
  if (k == "NumberPad") return kit::KeyboardType::NumberPad;
  if (k == "URL") return kit::KeyboardType::URL;
  if (k == "EmailAddress") return kit::KeyboardType::EmailAddress;
  return kit::KeyboardType::Default;
}

kit::TextAutocapitalizationType PrefSpecifier::autocapitalizationType() const {
  std::string k = stringFor("AutocapitalizationType");
  if (k == "Sentences") return kit::TextAutocapitalizationType::Sentences;
  if (k == "Words") return kit::TextAutocapitalizationType::Words;
  if (k == "AllCharacters") return kit::TextAutocapitalizationType::AllCharacters;
  // Any other name, including a missing one, gives no autocapitalization.
  return kit::TextAutocapitalizationType::None;
}

kit::TextAutocorrectionType PrefSpecifier::autoCorrectionType() const {
  std::string k = stringFor("AutocorrectionType");
  if (k == "No") return kit::TextAutocorrectionType::No;
  if (k == "Yes") return kit::TextAutocorrectionType::Yes;
  // Only "No" and "Yes" are recognized, and anything else gives Default.
  return kit::TextAutocorrectionType::Default;
}

kit::Array* PrefSpecifier::multipleValues() const {
  return multipleValuesDict_ ? multipleValuesDict_->get<kit::Array>("Values") : nullptr;
}

kit::Array* PrefSpecifier::multipleTitles() const {
  return multipleValuesDict_ ? multipleValuesDict_->get<kit::Array>("Titles") : nullptr;
}

size_t PrefSpecifier::multipleValuesCount() const {
  kit::Array* values = multipleValues();
  return values ? values->count() : 0;
}

std::optional<std::string> PrefSpecifier::titleForCurrentValue(const kit::Object* value) const {
  kit::Array* values = multipleValues();
  kit::Array* titles = multipleTitles();
  // Values and Titles must pair one to one. When their counts differ, no title is returned rather
  // than a mismatched one.
  if (!values || !titles || !value || values->count() != titles->count()) return std::nullopt;
  // The value's position in Values selects the title at the same position. Values [1, 2], Titles
  // ["Low", "High"] and value 2 give "High", localized.
  size_t i = values->indexOfObject(value);
  if (i == kit::Array::kNotFound) return std::nullopt;
  // A title that is neither a string nor a number is localized from "".
  return localized(textOf(titles->objectAtIndex(i)));
}

}  // namespace tolva
