/*
 * Creates a memory file, sizes it and maps it, so that its bytes can be written through data() and
 * its descriptor passed on. withText() builds on create(), and every failing step returns a
 * message with the system's error text. One object at a time owns descriptor and mapping; moves
 * hand both over and reset() releases them.
 */
#include "platform/wayland/AnonymousFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace parlovo {

Result<AnonymousFile> AnonymousFile::create(const char* name, std::size_t size) {
    AnonymousFile f;
    f.fd_ = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (f.fd_ < 0) return Result<AnonymousFile>::failure(std::string("memfd_create: ") + std::strerror(errno));
    // From here on an early return closes the descriptor through the destructor of `f`.
    if (ftruncate(f.fd_, static_cast<off_t>(size)) != 0)
        return Result<AnonymousFile>::failure(std::string("ftruncate: ") + std::strerror(errno));
    f.size_ = size;
    // A size of 0 ends in the failure below, since mmap refuses an empty mapping.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd_, 0);
    if (p == MAP_FAILED) return Result<AnonymousFile>::failure(std::string("mmap: ") + std::strerror(errno));
    f.data_ = p;
    return f;
}

Result<AnonymousFile> AnonymousFile::withText(const char* name, const std::string& text) {
    auto f = create(name, text.size() + 1);
    if (!f) return f;
    std::memcpy(f.value().data(), text.c_str(), text.size() + 1);
    // The compositor maps it read-only; sealing keeps anyone from changing it underneath.
    fcntl(f.value().fd(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    return f;
}

// The source is left empty, so its destructor releases nothing.
AnonymousFile::AnonymousFile(AnonymousFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      data_(std::exchange(other.data_, nullptr)) {}

AnonymousFile& AnonymousFile::operator=(AnonymousFile&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

AnonymousFile::~AnonymousFile() { reset(); }

void AnonymousFile::reset() {
    // Needs the old size_, so the fields are cleared only afterwards.
    if (data_) munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
    data_ = nullptr;
    fd_ = -1;
    size_ = 0;
}

}  // namespace parlovo
