#pragma once
// The program's window branch: the interactive simulator. Only the full program links it, and the
// window libraries come in with it.

struct FQVKLaunchOptions;

// Opens the window on the options' site (the default site without one), runs the site's demo
// scenario at once and returns when the window closes or the program quits. Returns 0 on a plain
// end, 1 when the module or the view could not start.
int RunWindow(const FQVKLaunchOptions& options);
