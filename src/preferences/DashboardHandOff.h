#pragma once
// Opens the web dashboard signed in, without putting a token on a command line: the browser
// is handed the address of a small private page (0600, in a 0700 folder of the user's
// runtime folder) that forwards to the dashboard with the access token in the fragment, and
// the page is removed kRemoveAfterSeconds later. A local user can read a command line in
// /proc, but not that file. The refresh token is never handed out.
// Main thread; open() writes a small file and returns.
#include <functional>
#include <memory>
#include <string>

#include "base/Duration.h"
#include "base/MainQueue.h"
#include "preferences/PreferencesModel.h"

namespace parlovo {

class DashboardHandOff {
public:
    static constexpr Seconds kRemoveAfterSeconds{120};

    struct Services {
        std::shared_ptr<MainQueue> mainQueue;             // required: the removal
        std::string folder;                               // created 0700 if missing
        std::function<bool(const std::string&)> openURL;  // the default browser
    };
    explicit DashboardHandOff(Services services);

    enum class Outcome { Opened, InsecureAddress, NoPrivateFolder, NotOpened };
    Outcome open(const std::string& dashboardURL, const AccountSnapshot& account);

    // The forwarding page for `address` (which holds the token), with the address as a
    // script string that no text of it can end.
    static std::string forwardingPage(const std::string& address);

private:
    Services s_;
};

}  // namespace parlovo
