#pragma once
// The process is made non-dumpable at start: a core file (or another process of the same user
// attaching with ptrace) would hold the session's tokens and dictated text. For debugging,
// PARLOVO_ALLOW_CORE_DUMPS=1 leaves the process as the system made it.
namespace parlovo {

inline constexpr const char* kAllowCoreDumpsVariable = "PARLOVO_ALLOW_CORE_DUMPS";

// True when the process is now non-dumpable; false when the variable asked not to, or the
// kernel refused.
bool disableCoreDumps();
// Whether the process is dumpable now (prctl(PR_GET_DUMPABLE)).
bool processIsDumpable();

}  // namespace parlovo
