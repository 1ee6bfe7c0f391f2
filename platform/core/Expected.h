/*
 * Holds either alternative in one object, so a function hands its failure back through a return
 * type that the compiler warns about when it is ignored. Callers test hasValue() or the bool
 * conversion first, then read value() or error(); reading the wrong side trips an assert. The void
 * form stores just an optional error.
 */
#pragma once
// A value or an error (C++20 has no std::expected yet).

#include "platform/core/Error.h"

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace pemblo {

template <class T, class E = Error>
class [[nodiscard]] Expected {
public:
    // The index picks the side outright, so the variant's own conversion rules play no part;
    // hasValue() relies on 0 meaning the value.
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return v_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & {
        assert(hasValue());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(hasValue());
        return std::get<0>(v_);
    }
    // The reference points into this object, so it must be used before a temporary Expected dies.
    T&& value() && {
        assert(hasValue());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const {
        assert(!hasValue());
        return std::get<1>(v_);
    }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    // No stored error means success.
    Expected() = default;
    Expected(E error) : error_(std::move(error)) {}
    bool hasValue() const { return !error_.has_value(); }
    explicit operator bool() const { return hasValue(); }
    const E& error() const {
        assert(error_);
        return *error_;
    }

private:
    std::optional<E> error_;
};

}  // namespace pemblo
