/*
 * Translates Qt key and mouse button codes into the key names that the view queues on the input
 * bindings. A code without a name gives an empty string.
 */
#include "Platform/Qt/QVKQtInput.h"

#include <Qt>

#include <array>

namespace qvk {

std::string KeyNameOfQtKey(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    // Qt's letter codes run in order, so Key_A + 2 gives "C". The code is the same with or without
    // Shift.
    return std::string(1, static_cast<char>('A' + (qtKey - Qt::Key_A)));
  }
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    static constexpr std::array<const char*, 10> Digits{"Zero", "One", "Two",   "Three", "Four",
                                                        "Five", "Six", "Seven", "Eight", "Nine"};
    // The keypad's digits share these codes, as Qt marks the keypad only by a modifier, and so get
    // the same names.
    return Digits[static_cast<size_t>(qtKey - Qt::Key_0)];
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
    return "F" + std::to_string(qtKey - Qt::Key_F1 + 1);
  }
  switch (qtKey) {
  case Qt::Key_Escape:
    return "Escape";
  case Qt::Key_Space:
    return "SpaceBar";
  case Qt::Key_Return:
  // Key_Enter is the keypad's key; both give one name.
  case Qt::Key_Enter:
    return "Enter";
  case Qt::Key_Tab:
    return "Tab";
  case Qt::Key_Backspace:
    return "BackSpace";
  case Qt::Key_Delete:
    return "Delete";
  case Qt::Key_BracketLeft:
    return "LeftBracket";
  case Qt::Key_BracketRight:
    return "RightBracket";
  case Qt::Key_Comma:
    return "Comma";
  case Qt::Key_Period:
    return "Period";
  case Qt::Key_Plus:
    // The code does not tell the keypad from the main row, so either plus key arrives here.
    return "Add";
  case Qt::Key_Minus:
    return "Subtract";
  case Qt::Key_Equal:
    return "Equals";
  case Qt::Key_Slash:
    return "Slash";
  case Qt::Key_Up:
    return "Up";
  case Qt::Key_Down:
    return "Down";
  case Qt::Key_Left:
    return "Left";
  case Qt::Key_Right:
    return "Right";
  case Qt::Key_PageUp:
    return "PageUp";
  case Qt::Key_PageDown:
    return "PageDown";
  case Qt::Key_Home:
    return "Home";
  case Qt::Key_End:
    return "End";
  case Qt::Key_Shift:
    // Qt uses one code for both Shift keys, so the right one also gets the left one's name;
    // Control below works the same way.
    return "LeftShift";
  case Qt::Key_Control:
    return "LeftControl";
  case Qt::Key_Alt:
    return "LeftAlt";
  default:
    return {};
  }
}

std::string KeyNameOfQtMouseButton(int qtButton) {
  switch (qtButton) {
  case Qt::LeftButton:
    return "LeftMouseButton";
  case Qt::RightButton:
    return "RightMouseButton";
  case Qt::MiddleButton:
    return "MiddleMouseButton";
  default:
    return {};
  }
}

} // namespace qvk
