// Placeholder until this command's subsystem lands.
#include "Commands.h"

namespace parlovo::ctl {

int runHotkeys(const Args&) { return fail("this command is not available yet", 3); }

}  // namespace parlovo::ctl
