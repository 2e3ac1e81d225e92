#pragma once
// The running program as the operating system sees it: its process id, whether another process
// still exists, and whether its error output goes to a terminal.

#include <cstdint>

namespace qvk {

int64_t CurrentProcessId();
// True while a process of that id exists, also one that belongs to another user; false for ids
// of 0 or less.
bool IsProcessRunning(int64_t processId);
// True when the error output is a terminal (a person watches it), false for a file or a pipe.
bool IsErrorOutputTerminal();

} // namespace qvk
