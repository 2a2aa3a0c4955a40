#include "base/CoreDumps.h"

#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

namespace parlovo {

bool disableCoreDumps() {
    const char* allow = std::getenv(kAllowCoreDumpsVariable);
    if (allow && std::strcmp(allow, "1") == 0) return false;
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool processIsDumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }

}  // namespace parlovo
