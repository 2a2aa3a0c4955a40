/*
 * Checks how PulseAudio source records become the list of input devices: the id hashed from the
 * source name, the name shown, and the Bluetooth and built-in flags. Handwritten records go
 * through classify, and a helper reduces the result to tuples that can be compared, checking each
 * id on the way. Monitors are dropped, the others keep their order, and no expected list marks
 * more than one device as built-in.
 */
#include <gtest/gtest.h>

#include "platform/pulse/PulseAudioSystem.h"

namespace parlovo {
namespace {

using Record = PulseAudioSystem::SourceRecord;
using Port = Record::Port;
using Availability = Record::Availability;

TEST(PulseAudioSystem, DeviceIdIsFnv1aOfTheSourceName) {
    EXPECT_EQ(PulseAudioSystem::deviceID(""), 0x811c9dc5u);
    // One FNV-1a step by hand: the start value 0x811c9dc5 xor 0x61 is 0x811c9da4, and that times
    // 0x01000193, cut to 32 bits, is 0xe40c292c.
    EXPECT_EQ(PulseAudioSystem::deviceID("a"), 0xe40c292cu);
    EXPECT_EQ(PulseAudioSystem::deviceID("foobar"), 0xbf9cf968u);
}

std::vector<std::tuple<std::string, bool, bool>> summary(const std::vector<AudioSourceInfo>& devices) {
    std::vector<std::tuple<std::string, bool, bool>> s;
    for (const auto& d : devices) {
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
        EXPECT_EQ(d.id, PulseAudioSystem::deviceID(d.systemName));
        s.emplace_back(d.name, d.isBluetooth, d.isBuiltIn);
    }
    return s;
}

TEST(PulseAudioSystem, ClassifiesSourcesSkippingMonitors) {
    struct Case {
        const char* name;
        std::vector<Record> sources;
        std::vector<std::tuple<std::string, bool, bool>> expected;  // name, Bluetooth, built-in
    };
    // On the PCI bus with form factor internal, so it would pass for a built-in microphone if
    // monitors were not skipped.
    const Record monitor{"out.monitor", "Monitor of Speakers", "pci", "internal", true, 48000, 2};
    const Record usb{"usb_mic", "USB Mic", "usb", "microphone", false, 48000, 1};
    const Record headset{"bluez_source.x", "Headset", "bluetooth", "headset", false, 16000, 1};
    const Record lineIn{"pci_line", "Line In", "pci", "", false, 44100, 2, Port::Other, Availability::Unplugged};
    // Differs from pluggedJack in availability alone, so a different flag for the two can come
    // from nothing else.
    const Record emptyJack{"pci_jack",       "Microphone",           "pci", "", false, 44100, 2,
                           Port::Microphone, Availability::Unplugged};
    const Record pluggedJack{"pci_jack",       "Microphone",         "pci", "", false, 44100, 2,
                             Port::Microphone, Availability::Plugged};
    // Availability Unknown counts as usable; only Unplugged rules a microphone port out.
    const Record internalPort{"pci_mic",        "Internal Microphone", "pci", "", false, 48000, 2,
                              Port::Microphone, Availability::Unknown};
    // Gives no port, and a PCI source without a microphone port is not taken for built-in.
    const Record noPorts{"pci_plain", "Capture", "pci", "", false, 48000, 2};
    const Record internal{"pci_internal", "Internal Mic", "pci", "internal", false, 48000, 2};
    const Record noDescription{"virtual_in", "", "", "", false, 48000, 2};
    // In the second row usb is not PCI, lineIn has another kind of port, emptyJack is unplugged
    // and noPorts has no port, so internalPort gets the flag; pluggedJack would qualify too but
    // comes later. In the first row internalPort comes first and still loses to the form factor of
    // internal.
    const std::vector<Case> cases = {
        {"form factor wins over a PCI microphone port",
         {monitor, internalPort, lineIn, usb, internal, headset},
         {{"Internal Microphone", false, false},
          {"Line In", false, false},
          {"USB Mic", false, false},
          {"Internal Mic", false, true},
          {"Headset", true, false}}},
        {"else the first PCI source whose active port is a microphone that is not unplugged",
         {usb, lineIn, emptyJack, noPorts, internalPort, pluggedJack},
         {{"USB Mic", false, false},
          {"Line In", false, false},
          {"Microphone", false, false},
          {"Capture", false, false},
          {"Internal Microphone", false, true},
          {"Microphone", false, false}}},
        {"a plugged microphone jack", {usb, pluggedJack}, {{"USB Mic", false, false}, {"Microphone", false, true}}},
        {"a line input and an empty jack are no built-in microphone",
         {lineIn, usb, emptyJack, noPorts},
         {{"Line In", false, false},
          {"USB Mic", false, false},
          {"Microphone", false, false},
          {"Capture", false, false}}},
        {"no built-in at all; nameless shows its source name",
         {headset, noDescription},
         {{"Headset", true, false}, {"virtual_in", false, false}}},
        {"monitors only", {monitor}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(PulseAudioSystem::classify(c.sources)), c.expected) << c.name;
}

}  // namespace
}  // namespace parlovo
