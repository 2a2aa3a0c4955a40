#pragma once
// Makes a transcript safe to deliver as text. Control characters would act rather than
// insert: ESC starts terminal sequences (ESC [201~ ends a bracketed paste early), BEL
// rings, the C1 character U+009B is a one-byte CSI to some terminals. Pure; any thread.
#include <string>

namespace parlovo {

class TextCleaner {
public:
    // Removes C0 controls except line feed and tab, DEL, and C1 controls (U+0080-U+009F);
    // "\r\n" becomes one line feed. Everything else, invalid UTF-8 included, is kept
    // byte for byte (the typing back-end replaces invalid sequences).
    static std::string clean(const std::string& utf8);
};

}  // namespace parlovo
