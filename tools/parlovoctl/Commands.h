#pragma once
// parlovoctl's sub-commands. Each takes the arguments after its name and returns the
// process exit status; errors go to standard error.
#include <string>
#include <vector>

namespace parlovo::ctl {

using Args = std::vector<std::string>;

int runDefaults(const Args& args);    // defaults read|write|delete
int runTranscribe(const Args& args);  // transcribe FILE.wav [--language CODE] [--token-stdin] [--fast]
int runLogin(const Args& args);       // login --email ADDRESS
int runLogout(const Args& args);
int runWhoami(const Args& args);
int runToken(const Args& args);  // token --check
int runDevices(const Args& args);
int runRecord(const Args& args);     // record --seconds N [--device ID]
int runHotkeys(const Args& args);    // hotkeys watch | sway-config
int runType(const Args& args);       // type [TEXT | --stdin]
int runPaste(const Args& args);      // paste [TEXT | --stdin]
int runHistory(const Args& args);    // history list|export|add|pin|delete|clear
int runDictation(const Args& args);  // dictation toggle|hold|release|paste-again

// Sends v2log's standard-output copy to standard error, so standard output stays the
// command's answer (JSON, audio, a transcript); the system log and the log file as usual.
void logToStandardError();

// The stored session's access token, refreshed when due; 0, or the exit status after
// printing why not.
int validStoredToken(std::string& token);

// Prints "parlovoctl: message" to standard error and returns `status`.
int fail(const std::string& message, int status = 1);

}  // namespace parlovo::ctl
