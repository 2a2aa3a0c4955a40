// Placeholder until this command's subsystem lands.
#include "Commands.h"

namespace parlovo::ctl {

int runLogin(const Args&) { return fail("this command is not available yet", 3); }
int runLogout(const Args&) { return fail("this command is not available yet", 3); }
int runWhoami(const Args&) { return fail("this command is not available yet", 3); }
int runToken(const Args&) { return fail("this command is not available yet", 3); }

}  // namespace parlovo::ctl
