/*
 * Looks a member up by name, depth first in list order; the first match wins.
 */
#include "Platform/Compute/QVKKernelParameters.h"

#include <cstring>

namespace qvk {

const FParameterMember* FParameterStructInfo::Find(const char* name, uint32_t* offset) const {
  for (const FParameterMember& m : Members) {
    // An include with metadata is searched, its own name not compared.
    if (m.Kind == EParameterKind::Include && m.Included != nullptr) {
      uint32_t inner = 0;
      if (const FParameterMember* found = m.Included->Find(name, &inner)) {
        // Offsets add up per level: an include at 16 with inner 4 gives 20.
        if (offset != nullptr) {
          *offset = m.Offset + inner;
        }
        return found;
      }
    } else if (std::strcmp(m.Name, name) == 0) {
      if (offset != nullptr) {
        *offset = m.Offset;
      }
      return &m;
    }
  }
  return nullptr;
}

} // namespace qvk
