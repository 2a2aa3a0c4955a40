#pragma once
// A file in memory (memfd) to hand to the compositor: keymaps and pixel buffers. Owns the
// descriptor and, once mapped, the mapping. Not thread-safe; cheap to move.
#include <cstddef>
#include <string>

#include "base/Result.h"

namespace parlovo {

class AnonymousFile {
public:
    // A file of `size` bytes, mapped for reading and writing.
    static Result<AnonymousFile> create(const char* name, std::size_t size);
    // A file holding `text` and a terminating NUL (a keymap is read as a C string).
    static Result<AnonymousFile> withText(const char* name, const std::string& text);

    AnonymousFile() = default;
    AnonymousFile(AnonymousFile&& other) noexcept;
    AnonymousFile& operator=(AnonymousFile&& other) noexcept;
    ~AnonymousFile();

    int fd() const { return fd_; }
    std::size_t size() const { return size_; }
    void* data() const { return data_; }

private:
    void reset();
    int fd_ = -1;
    std::size_t size_ = 0;
    void* data_ = nullptr;
};

}  // namespace parlovo
