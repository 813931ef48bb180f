#pragma once
// A key a responder takes before the focused view sees it: a desktop's
// keyboard shortcut for something the screen already does. The backend
// offers each key press (and the mouse's back and forward buttons) to the
// key window's root screen while nothing is presented over it; a command
// whose key matches and that applies now runs, and the key goes no further.

#include <functional>
#include <string>

namespace kit {

struct KeyCommand {
  // Modifier bits.
  static constexpr unsigned kShift = 1, kControl = 2, kAlt = 4;
  // Named keys; any other key is its character, lower case for letters
  // ("r", "+", "0"), with kShift only where a letter is shifted.
  static constexpr const char* kEscape = "Escape";
  static constexpr const char* kTab = "Tab";
  static constexpr const char* kLeft = "Left";
  static constexpr const char* kRight = "Right";
  static constexpr const char* kPageUp = "PageUp";
  static constexpr const char* kPageDown = "PageDown";
  // The keyboard's or the mouse's back and forward buttons.
  static constexpr const char* kBack = "Back";
  static constexpr const char* kForward = "Forward";
  // Function keys are "F1" … "F12".

  std::string input;
  unsigned modifiers = 0;
  std::function<void()> action;
  // Whether the command applies now (null: always); when it does not, the
  // key goes on to the focused view (Escape to a page when nothing loads).
  std::function<bool()> applies = nullptr;

  bool matches(const std::string& key, unsigned mods) const {
    return key == input && mods == modifiers && (!applies || applies());
  }
};

}  // namespace kit
