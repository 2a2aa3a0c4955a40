/*
 * Checks how a recording device is chosen from the sound system's list and how that list is
 * filtered for display. The table test gives AudioDevicePolicy a fake system with a set of
 * devices, asks it to resolve a preferred id and compares both the id and the single log line that
 * explains it. An id of 0 stands for no preference on the way in and for leaving the system
 * default on the way out. The last test covers the visible list and the built-in lookup together.
 */
#include "audio/AudioDevicePolicy.h"

#include <gtest/gtest.h>

#include "fakes/FakeAudioSystem.h"
#include "fakes/LogCapture.h"

namespace parlovo {
namespace {

using test::FakeAudioSystem;

// kGone is in none of the device lists, so it plays a saved preference whose device has been
// unplugged.
constexpr std::uint32_t kBuiltIn = 11, kUsb = 22, kHeadset = 33, kGone = 44;

const AudioSourceInfo builtIn = FakeAudioSystem::device(kBuiltIn, "Built-in Microphone", false, true);
const AudioSourceInfo usb = FakeAudioSystem::device(kUsb, "USB Microphone");
const AudioSourceInfo headset = FakeAudioSystem::device(kHeadset, "Headset", true);

struct Case {
    const char* name;
    std::vector<AudioSourceInfo> devices;
    std::uint32_t preferred;
    std::uint32_t expected;
    std::string logLine;
};

class ResolveDeviceID : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveDeviceID, PicksTheDeviceAndLogsWhy) {
    const Case& c = GetParam();
    FakeAudioSystem audio;
    audio.devices = c.devices;
    // The capture must be in place before resolveDeviceID() runs, as the log line is written
    // during that call.
    test::LogCapture log;

    const std::uint32_t target = AudioDevicePolicy(audio).resolveDeviceID(c.preferred);

    EXPECT_EQ(target, c.expected);
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.logLine});
}

// The built-in microphone is the fallback for a missing, Bluetooth or unplugged preference, and 0
// follows when there is none. In the last two situations the log line is the same whether or not a
// built-in one exists, so the id alone tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Preferences, ResolveDeviceID,
    ::testing::Values(
        Case{"NoPreferenceUsesBuiltIn", {usb, builtIn}, 0, kBuiltIn, "AudioCapture: using built-in mic (11)"},
        Case{"NoPreferenceNoBuiltInLeavesDefault",
             {usb, headset},
             0,
             0,
             "AudioCapture: no built-in mic, using system default"},
        Case{"SelectedDevice", {builtIn, usb}, kUsb, kUsb, "AudioCapture: using selected device 22"},
        Case{"BluetoothPreferenceUsesBuiltIn",
             {builtIn, headset},
             kHeadset,
             kBuiltIn,
             "AudioCapture: preference is Bluetooth (33) — using built-in mic instead"},
        Case{"BluetoothPreferenceNoBuiltInLeavesDefault",
             {usb, headset},
             kHeadset,
             0,
             "AudioCapture: preference is Bluetooth (33) — using built-in mic instead"},
        Case{"UnpluggedPreferenceUsesBuiltIn",
             {builtIn, usb},
             kGone,
             kBuiltIn,
             "AudioCapture: device 44 not found — using built-in mic"},
        Case{"UnpluggedPreferenceNoBuiltInLeavesDefault",
             {usb},
             kGone,
             0,
             "AudioCapture: device 44 not found — using built-in mic"},
        Case{"NoServer", {}, 0, 0, "AudioCapture: no built-in mic, using system default"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDevicePolicy, ListsInputDevicesInServerOrderWithoutSilentOrNamelessOnes) {
    FakeAudioSystem audio;
    // Both extra devices are marked built-in and come before the real one in the list. If the
    // lookup skipped the channel or name check, it would return 55 or 66 instead of 11.
    auto noChannels = FakeAudioSystem::device(55, "Broken", false, true, 48000, 0);
    auto nameless = FakeAudioSystem::device(66, "", false, true);
    audio.devices = {usb, noChannels, headset, nameless, builtIn};
    AudioDevicePolicy policy(audio);

    EXPECT_EQ(
        policy.availableInputDevices(),
        (std::vector<AudioInputDevice>{
            {kUsb, "USB Microphone", false}, {kHeadset, "Headset", true}, {kBuiltIn, "Built-in Microphone", false}}));
    EXPECT_EQ(policy.builtInMicID(), kBuiltIn);  // the unlisted built-in ones do not count
}

}  // namespace
}  // namespace parlovo
