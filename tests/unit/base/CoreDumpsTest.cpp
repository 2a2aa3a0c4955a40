// The process is made non-dumpable unless the debugging switch asks otherwise. Each row runs
// in a child process: dumpability is the whole process's.
#include "base/CoreDumps.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace parlovo {
namespace {

// In a child: sets the variable (or not), disables core dumps, answers whether the child is
// still dumpable.
bool dumpableAfterStart(const std::optional<std::string>& variable) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        if (variable)
            ::setenv(kAllowCoreDumpsVariable, variable->c_str(), 1);
        else
            ::unsetenv(kAllowCoreDumpsVariable);
        disableCoreDumps();
        ::_exit(processIsDumpable() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(CoreDumps, TheProcessIsNonDumpableUnlessTheSwitchSaysOtherwise) {
    const struct {
        std::optional<std::string> variable;
        bool dumpable;
    } cases[] = {
        {std::nullopt, false},       {std::string("0"), false}, {std::string(""), false},
        {std::string("yes"), false}, {std::string("1"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(dumpableAfterStart(c.variable), c.dumpable) << c.variable.value_or("(unset)");
}

}  // namespace
}  // namespace parlovo
