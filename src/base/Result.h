#pragma once
// A small result type for operations that can fail with a description fit to show.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace parlovo {

struct Error {
    std::string description;
};

template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
    Result(Error error) : v_(std::move(error)) {}  // NOLINT
    static Result failure(std::string description) { return Result(Error{std::move(description)}); }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_).description; }

private:
    std::variant<T, Error> v_;
};

struct Ok {};
using Status = Result<Ok>;
inline Status success() { return Status(Ok{}); }

}  // namespace parlovo
