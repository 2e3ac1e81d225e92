#pragma once
// Links that a service's answer names (a forecast grid cell, a data file) are followed only on
// that service: a link anywhere else is never asked for, so an answer can send no request, and
// no token, to another server.

#include "Web/QVKServiceAddresses.h"

#include <string>
#include <string_view>

// The address to ask for `link` of `service`, or empty when it must not be followed. A link on
// the origin of the service's base address is followed as it is. While the base address points
// elsewhere than the real service (a local server), a link on the real service's origin is
// followed on the base instead, with its path and query: recorded answers then lead back to the
// local server and never out of the machine.
std::string ServiceLinkToFollow(EQVKService service, std::string_view link);
