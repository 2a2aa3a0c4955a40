/*
 * Stands in for the status menu in tests: calls are journalled under the name "menu", and the
 * symbol name set last stays readable in a public field.
 */
#pragma once
#include "app/StatusMenu.h"
#include "fakes/CallJournal.h"

namespace parlovo::test {

class FakeStatusMenu : public StatusMenu, public RecordingFake {
public:
    explicit FakeStatusMenu(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("menu", std::move(journal)) {}
    void setupStatusItem() override {
        record("setupStatusItem");
        icon = "mic.fill";
    }
    void rebuildMenu() override { record("rebuildMenu"); }
    void setStatusIcon(StatusIcon i) override {
        // Stored first, because the journal entry below is built from the new name.
        icon = statusIconSymbolName(i);
        record("icon(" + icon + ")");
    }
    std::string icon;  // empty until the item exists
};

}  // namespace parlovo::test
