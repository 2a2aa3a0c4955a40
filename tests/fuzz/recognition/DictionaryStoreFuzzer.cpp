// The dictionary's stored form: decoding any bytes, compiling and applying what decodes,
// and encoding it back to the same rules.
#include <cstdint>

#include "recognition/CompiledRule.h"
#include "recognition/CustomDictionary.h"
#include "recognition/TranscriptAssemblerImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using parlovo::CustomDictionary;
    auto rules = CustomDictionary::decode(parlovo::Bytes(data, data + size));
    if (!rules) return 0;
    auto compiled = CustomDictionary::compile(*rules);
    parlovo::TranscriptAssemblerImpl::rewrite("we use open ai daily.Then a+b (c) $1 \\ e\u0301", *compiled);
    if (auto encoded = CustomDictionary::encode(*rules)) {
        auto again = CustomDictionary::decode(*encoded);
        if (!again || *again != *rules) __builtin_trap();
    }
    return 0;
}
