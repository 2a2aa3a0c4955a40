#pragma once
// The names that components share: user-defaults keys, notification names and queue labels.
// One home for each, so that the sender and the receiver of a name can never drift apart.
// (The hotkey keys live with their configuration in hotkeys/HotkeyConfig.h.)
// On Linux: "Cmd+V" in names (userDidPressCmdV) is the system paste chord, Ctrl+V (Ctrl+Shift+V
// into terminals).

namespace parlovo::names {

// User-defaults keys.
inline constexpr const char* kInputDeviceKey = "audio.inputDeviceID";
inline constexpr const char* kFollowMouseKey = "overlay.followMouse";
inline constexpr const char* kFillerWordsKey = "transcription.fillerWords";
inline constexpr const char* kLanguageKey = "com.parlovo.app.language";
inline constexpr const char* kDictionaryKey = "com.parlovo.app.dictionary";
inline constexpr const char* kForceClipboardPasteKey = "forceClipboardPaste";
// "Type as I speak": long recordings deliver finished text while the user still speaks.
inline constexpr const char* kLiveInsertionKey = "delivery.liveInsertion";
// "Pause media while dictating": playing media players are paused during a recording.
inline constexpr const char* kPauseMediaKey = "audio.pauseMedia";
inline constexpr const char* kSeenOnboardingKey = "hasSeenOnboarding";
inline constexpr const char* kLaunchAtLoginKey = "launchAtLogin";  // absent: the user has not chosen
// Hidden (no control in the preferences): true puts dictated text into the log lines that
// otherwise carry only its length, for a support case.
inline constexpr const char* kLogTranscriptsKey = "logTranscripts";
// Whether our shortcuts are set up as the desktop's own (GNOME's custom shortcuts).
inline constexpr const char* kDesktopShortcutsKey = "desktopShortcuts";

// Notifications (in-process, delivered on the main thread).
// The user pressed the system paste chord: an early clipboard restore is due.
inline constexpr const char* kUserDidPressPasteNotification = "com.parlovo.userDidPressCmdV";
inline constexpr const char* kTranscriptHistoryDidChangeNotification = "com.parlovo.transcriptHistoryDidChange";

// Serial queue labels.
inline constexpr const char* kTextDeliveryQueue = "com.parlovo.textdelivery";
inline constexpr const char* kSoundFeedbackQueue = "com.parlovo.soundfeedback";

}  // namespace parlovo::names
