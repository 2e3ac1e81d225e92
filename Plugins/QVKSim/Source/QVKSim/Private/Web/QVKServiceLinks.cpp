/*
 * Turns a link found in an answer into the address to request: unchanged on the base's origin,
 * moved to the base when it names the real service, otherwise empty.
 */
#include "Web/QVKServiceLinks.h"

#include "Platform/Http/QVKHttp.h"

namespace {

// The path, query and fragment of a web address: everything after its host and port.
std::string_view AfterAuthority(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) {
    return {};
  }
  // The search starts after "://" so that its slashes are not taken for the path. A link with only
  // a host gives an empty rest.
  const size_t rest = url.find_first_of("/?#", scheme + 3);
  return rest == std::string_view::npos ? std::string_view() : url.substr(rest);
}

} // namespace

std::string ServiceLinkToFollow(EQVKService service, std::string_view link) {
  if (!qvk::IsWebAddress(link)) {
    return {};
  }
  if (IsServiceLink(service, link)) {
    return std::string(link);
  }
  const std::string base = QVKServiceBase(service);
  const std::string real = QVKServiceTable()[static_cast<size_t>(service)].DefaultBase;
  if (qvk::OriginOfUrl(base) != qvk::OriginOfUrl(real) &&
      qvk::OriginOfUrl(link) == qvk::OriginOfUrl(real)) {
    return base + std::string(AfterAuthority(link));
  }
  return {};
}
