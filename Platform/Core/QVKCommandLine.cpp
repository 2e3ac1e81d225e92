/*
 * Keeps the program's arguments in one process-wide list behind a mutex and looks switches up in
 * it. Set drops the program's own name and passes the rest to SetFromArgs, which replaces the
 * whole list. Value and HasFlag scan it in order, with leading dashes taken off both the argument
 * and the wanted name.
 */
#include "Platform/Core/QVKCommandLine.h"

#include "Platform/Core/QVKText.h"

#include <mutex>
#include <string_view>

namespace qvk::CommandLine {

namespace {
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& Stored() {
  static std::vector<std::string> args;
  return args;
}

std::string_view WithoutDashes(std::string_view s) {
  while (!s.empty() && s.front() == '-') {
    s.remove_prefix(1);
  }
  return s;
}

// Windows shells pass quotes through; a value written "QVKSite="C:\My maps"" means the folder.
std::string WithoutQuotes(std::string_view s) {
  // A lone quote is both first and last character; the length check keeps it as a value.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    s = s.substr(1, s.size() - 2);
  }
  return std::string(s);
}
} // namespace

void Set(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc && argv; ++i) {
    if (argv[i]) {
      args.emplace_back(argv[i]);
    }
  }
  SetFromArgs(args);
}

void SetFromArgs(const std::vector<std::string>& args) {
  std::lock_guard guard(Lock());
  Stored() = args;
}

const std::vector<std::string>& Args() {
  std::lock_guard guard(Lock());
  return Stored();
}

bool Value(const std::string& name, std::string& out) {
  const std::string_view wanted = WithoutDashes(name);
  if (wanted.empty()) {
    return false;
  }
  std::lock_guard guard(Lock());
  // The first occurrence wins.
  for (const std::string& arg : Stored()) {
    const std::string_view body = WithoutDashes(arg);
    // Only the first '=' splits, so "-Filter=a=b" gives the name "Filter" and the value "a=b".
    const size_t equals = body.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    if (EqualsIgnoreCase(body.substr(0, equals), wanted)) {
      out = WithoutQuotes(body.substr(equals + 1));
      return true;
    }
  }
  return false;
}

bool HasFlag(const std::string& name) {
  const std::string_view wanted = WithoutDashes(name);
  // Without this, a name made only of dashes would match an argument such as "--".
  if (wanted.empty()) {
    return false;
  }
  std::lock_guard guard(Lock());
  for (const std::string& arg : Stored()) {
    // The whole argument is compared, so "-help=1" does not count as the flag "help".
    if (EqualsIgnoreCase(WithoutDashes(arg), wanted)) {
      return true;
    }
  }
  return false;
}

} // namespace qvk::CommandLine
