#pragma once
// The running program as the operating system sees it: its process id, whether another process
// still exists, and whether its error output goes to a terminal.

#include <cstdint>
#include <string>
#include <vector>

namespace qvk {

int64_t CurrentProcessId();
// True while a process of that id exists, also one that belongs to another user; false for ids
// of 0 or less.
bool IsProcessRunning(int64_t processId);
// True when the error output is a terminal (a person watches it), false for a file or a pipe.
bool IsErrorOutputTerminal();

// Starts the program argv[0] (looked up on the search path) with the arguments that follow, each
// handed over as it is: no shell ever sees them, so no character of an argument can start another
// command. Does not wait for it. False with a whole-sentence reason when it cannot be started.
bool StartDetachedProgram(const std::vector<std::string>& argv, std::string* reason = nullptr);

} // namespace qvk
