#pragma once
// The program's command line. Switches are "Name=value" (optionally with a leading '-') or
// plain flags ("-help"). Names compare without regard to case.

#include <string>
#include <vector>

namespace qvk::CommandLine {

void Set(int argc, const char* const* argv);
void SetFromArgs(const std::vector<std::string>& args);
const std::vector<std::string>& Args();
// Value of "Name=value"; `name` is given without '=' ("QVKSite").
bool Value(const std::string& name, std::string& out);
bool HasFlag(const std::string& name);   // "-name" or "name"

} // namespace qvk::CommandLine
