// The shell's name for the shared result type (base/result.h).
#pragma once

#include "base/result.h"

namespace shell {
using base::error;
using base::Error;
using base::Expected;
}  // namespace shell
