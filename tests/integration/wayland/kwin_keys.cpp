// kwin_keys: presses keys through KWin's fake input, for the tests on a headless KWin.
//   kwin_keys check            status 0 when KWin offers fake input to this program
//   kwin_keys hold SECONDS KEY...
//       presses the keys (evdev codes) in order, holds them SECONDS, releases them in
//       reverse order; KWin repeats the last key meanwhile, as for a real keyboard
// KWin offers fake input only to a program whose desktop entry (in the applications folder
// of KWin's user) names it by absolute path and lists org_kde_kwin_fake_input in
// X-KDE-Wayland-Interfaces. Status 3 when it is not offered.
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{global, globalRemove};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kwin_keys check | hold SECONDS KEY...\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwin_keys: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr, "kwin_keys: KWin offers no fake input to this program\n");
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "kwin_keys", "test input");
    wl_display_roundtrip(display);
    if (std::string(argv[1]) == "check") return 0;
    if (std::string(argv[1]) != "hold" || argc < 4) return 2;
    const double seconds = std::atof(argv[2]);
    std::vector<std::uint32_t> keys;
    for (int i = 3; i < argc; ++i) keys.push_back(static_cast<std::uint32_t>(std::atoi(argv[i])));
    for (auto k : keys) {
        org_kde_kwin_fake_input_keyboard_key(fakeInput, k, 1);
        wl_display_roundtrip(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        org_kde_kwin_fake_input_keyboard_key(fakeInput, *it, 0);
        wl_display_roundtrip(display);
    }
    wl_display_disconnect(display);
    return 0;
}
