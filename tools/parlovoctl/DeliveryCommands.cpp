// Placeholder until this command's subsystem lands.
#include "Commands.h"

namespace parlovo::ctl {

int runType(const Args&) { return fail("this command is not available yet", 3); }
int runPaste(const Args&) { return fail("this command is not available yet", 3); }

}  // namespace parlovo::ctl
