#pragma once
// The program's window branch: the interactive simulator. Only the full program links it, and the
// window libraries come in with it.

struct FQVKLaunchOptions;

// Opens the window on the options' site and runs it until it closes. This build has no window
// yet: it says so and returns 2, the status of a start without a job.
int RunWindow(const FQVKLaunchOptions& options);
