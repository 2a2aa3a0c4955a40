#pragma once
// The background owner of a clipboard item after its program has exited: the body of a
// process started by X11ClipboardKeeper. Reads the item the keeper sends, takes the X11
// clipboard with it, answers "ready" and serves the item until another application takes the clipboard. Call it instead of the
// program's usual start, before any QGuiApplication exists.
namespace parlovo {

class QtClipboardServer {
public:
    // The program argument that leads to run() (the program's choice; the main program
    // uses this one).
    static constexpr const char* kArgument = "--serve-clipboard";
    // The process's exit status.
    static int run();
};

}  // namespace parlovo
