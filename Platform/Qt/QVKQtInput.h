#pragma once
// Qt's keys and mouse buttons under the names that input bindings use.

#include <string>

namespace qvk {

// "A" to "Z", "Zero" to "Nine", "Escape", "SpaceBar", "Enter", "LeftBracket", "RightBracket",
// "Comma", "Period", "Add", "Subtract", "Up", "Down", "Left", "Right", "PageUp", "PageDown",
// "LeftShift", "LeftControl", "F1" to "F12" ...; empty for a key that has no binding name.
std::string KeyNameOfQtKey(int qtKey);
// "LeftMouseButton", "RightMouseButton", "MiddleMouseButton"; empty for any other button.
std::string KeyNameOfQtMouseButton(int qtButton);

} // namespace qvk
