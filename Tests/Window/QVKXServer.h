#pragma once
// A virtual X server (Xvfb) for the tests that open the real window, started once per test
// program and stopped at its end. Where none can start, the window tests skip with the reason.

#include <string>

namespace qvk::test {

// An Xvfb started here (DISPLAY is then set for the process), else the DISPLAY of the
// environment. False with the reason when neither is there.
bool EnsureXServer(std::string* reason);

} // namespace qvk::test
