// parlovoctl dictation toggle|hold|release|paste-again: hands the command to the running
// program over its single-instance socket, for desktops whose key bindings run commands.
#include <QCoreApplication>
#include <iostream>
#include <set>

#include "Commands.h"
#include "platform/qt/SingleInstance.h"

namespace parlovo::ctl {

int runDictation(const Args& args) {
    static const std::set<std::string> commands = {"toggle", "hold", "release", "paste-again"};
    if (args.size() != 1 || !commands.count(args[0]))
        return fail("usage: parlovoctl dictation toggle|hold|release|paste-again", 2);

    int argc = 1;
    char name[] = "parlovoctl";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SingleInstance::Answer answer;
    switch (SingleInstance::send(SingleInstance::defaultSocketPath(),
                                 {QStringLiteral("--dictation"), QString::fromStdString(args[0])}, &answer)) {
        case SingleInstance::SendStatus::NotRunning:
            return fail("Parlovo is not running — start it first (parlovo)", 3);
        case SingleInstance::SendStatus::NoAnswer:
            // A stop that reaches a busy program late is still carried out; a start is not.
            // The user who tries again should know which one to expect.
            return fail(
                std::string(SingleInstance::kNoAnswerMessage) +
                    (args[0] == "release"  ? " — the recording stops when it is free"
                     : args[0] == "toggle" ? " — a recording it is making stops when it is free; none starts late"
                                           : " — it will not be carried out late"),
                4);
        case SingleInstance::SendStatus::Answered:
            break;
    }
    if (!answer.accepted) return fail(answer.message.toStdString(), 1);
    return 0;
}

}  // namespace parlovo::ctl
