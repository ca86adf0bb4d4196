/*
 * Result holds either a T at variant index 0 or an error E at index 1; failure is built by
 * converting an Err from err(), whose payload becomes E. The void specialisation keeps a flag and
 * an error instead and defaults to success.
 */
#pragma once
// A value or an error, for every fallible operation; exceptions never cross a module boundary.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace mavo {

template <class E>
struct Err {
    E error;
};

// A string literal picks the const char* overload, which is preferred as a non-template, and
// yields Err<std::string>.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
    return {std::forward<E>(e)};
}
inline Err<std::string> err(const char* e) { return {std::string(e)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    // Implicit, so a function returning Result<T> may return a plain T; index tags keep the
    // alternatives apart even when T and E are the same type.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // With assertions compiled out, std::get on the wrong alternative throws
    // std::bad_variant_access.
    T& value() & {
        assert(has_value());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(v_));
    }
    const E& error() const {
        assert(!has_value());
        return std::get<1>(v_);
    }
    E& error() {
        assert(!has_value());
        return std::get<1>(v_);
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    T value_or(T fallback) const& { return has_value() ? value() : std::move(fallback); }

private:
    std::variant<T, E> v_;
};

struct Ok {};

// Result of an operation that yields nothing but success or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(Ok) {}
    template <class F>
    Result(Err<F> e) : failed_(true), error_(std::move(e.error)) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const E& error() const {
        assert(failed_);
        return error_;
    }

private:
    bool failed_ = false;
    E error_{};
};

using Status = Result<void, std::string>;

}  // namespace mavo
