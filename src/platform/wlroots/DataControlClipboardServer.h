#pragma once
// The background owner of a clipboard item after its program has exited, on a compositor
// with data-control: the body of a process started by a ProcessClipboardKeeper. Takes the
// clipboard with the item the keeper sends, answers "ready" and serves it until another
// client takes the clipboard or the compositor goes away.
namespace parlovo {

class DataControlClipboardServer {
public:
    // The program argument that leads to run().
    static constexpr const char* kArgument = "--serve-wayland-clipboard";
    // The process's exit status.
    static int run();
};

}  // namespace parlovo
