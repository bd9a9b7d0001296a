/*
 * Holds either a value or an Error message in one std::variant: index 0 is the value and index 1
 * is the error. Callers test has_value or the bool conversion before reading either side. Failures
 * are built with unexpected(), which wraps the message in Unexpected<Error>. That wrapper lets the
 * constructor tell an error apart from a value even when T is itself std::string.
 */
#pragma once
// The one error type of the project, returned by value. std::expected is C++23;
// this is the small subset the code base needs, with the same spelling.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tavo {

struct Error {
    std::string message;
};

template <typename E>
struct Unexpected {
    E error;
};

inline Unexpected<Error> unexpected(std::string message) { return {Error{std::move(message)}}; }
inline Unexpected<Error> unexpected(Error e) { return {std::move(e)}; }

template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<Error> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Reading the wrong side is checked only by assert, so with NDEBUG the call reaches std::get,
    // which throws std::bad_variant_access.
    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    template <typename U>
    T value_or(U&& other) const& { return has_value() ? value() : static_cast<T>(std::forward<U>(other)); }

    const Error& error() const { assert(!has_value()); return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    // A default-constructed Expected<void> means success; only the Unexpected constructor clears
    // ok_, so err_ stays empty on success.
    Expected() = default;
    Expected(Unexpected<Error> u) : err_(std::move(u.error)), ok_(false) {}
    bool has_value() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { assert(!ok_); return err_; }

private:
    Error err_{};
    bool ok_ = true;
};

}  // namespace tavo
