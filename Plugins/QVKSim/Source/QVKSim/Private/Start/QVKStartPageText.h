#pragma once
// The start page's fixed texts by key, in the page's namespace, and the filling of their
// numbered arguments ("{0}").

#include "Platform/Core/QVKText.h"

#include <initializer_list>
#include <string>
#include <string_view>

inline constexpr const char* StartPageTextNamespace = "QVKStartPage";

// The text stored under `key`; an empty text for a key the page does not have.
qvk::FText StartPageText(std::string_view key);

// The text of `key` with "{0}", "{1}", ... replaced by the arguments in order. An argument's own
// braces are not read again, so a map name or an error text is shown as it came.
qvk::FText FormatStartPageText(std::string_view key, std::initializer_list<std::string> args);
