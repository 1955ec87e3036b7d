// The shell's names for the shared text helpers (base/text.h).
#pragma once

#include "base/text.h"

namespace shell {
using base::ascii_lower;
using base::iequals;
using base::starts_with;
}  // namespace shell
