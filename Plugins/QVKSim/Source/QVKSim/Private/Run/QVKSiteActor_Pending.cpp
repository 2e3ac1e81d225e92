// Minimal bodies of the site actor's members whose own work is still to be written: each leaves
// the run as it is, or refuses with a reason that the start page can show. A member moves out of
// this file when its own file is written.

#include "Run/QVKSiteActor.h"

// ----- live refresh -----
