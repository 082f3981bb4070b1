#pragma once

// Members kept out of line, behind one pointer.
//
// A large flow holds hundreds of thousands of elements, and most of them
// leave their bulky members unset (a step form, an applicability condition,
// contracts) or are of a small kind. Keeping such a member on the heap makes
// every element pay one pointer for it instead of the member's full size.
//
//   Boxed<T>          always holds a T (like a plain member of type T);
//   BoxedOptional<T>  holds a T or nothing (like std::optional<T>).
//
// Both copy deeply: a copy owns a copy of the value, as a plain member would.
// A moved-from Boxed holds nothing and may only be assigned or destroyed; a
// moved-from BoxedOptional is empty. Neither can fail except by running out
// of memory.

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velk {

template <class T>
class Boxed {
public:
    Boxed() : value_(std::make_unique<T>()) {}
    template <class U = T>
    requires(!std::same_as<std::remove_cvref_t<U>, Boxed> && std::constructible_from<T, U&&>)
        Boxed(U&& value)
        : value_(std::make_unique<T>(std::forward<U>(value))) {}

    Boxed(const Boxed& other) : value_(std::make_unique<T>(*other)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other)
            value_ = std::make_unique<T>(*other);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    [[nodiscard]] T& operator*() noexcept { return *value_; }
    [[nodiscard]] const T& operator*() const noexcept { return *value_; }
    [[nodiscard]] T* operator->() noexcept { return value_.get(); }
    [[nodiscard]] const T* operator->() const noexcept { return value_.get(); }
    // Reads as the value itself where a `const T&` is wanted.
    operator const T&() const noexcept { return *value_; }

    friend bool operator==(const Boxed& boxed,
                           const T& value) requires std::equality_comparable<T> {
        return *boxed == value;
    }

private:
    std::unique_ptr<T> value_;
};

template <class T>
class BoxedOptional {
public:
    BoxedOptional() noexcept = default;
    BoxedOptional(std::nullopt_t) noexcept {}
    template <class U = T>
    requires(!std::same_as<std::remove_cvref_t<U>, BoxedOptional> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
             std::constructible_from<T, U&&>) BoxedOptional(U&& value)
        : value_(std::make_unique<T>(std::forward<U>(value))) {}
    BoxedOptional(std::optional<T> value)
        : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}

    BoxedOptional(const BoxedOptional& other)
        : value_(other ? std::make_unique<T>(*other) : nullptr) {}
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& other) {
        if (this != &other)
            value_ = other ? std::make_unique<T>(*other) : nullptr;
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t) noexcept {
        value_.reset();
        return *this;
    }
    ~BoxedOptional() = default;

    [[nodiscard]] bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }

    // Only when a value is held.
    [[nodiscard]] T& operator*() noexcept { return *value_; }
    [[nodiscard]] const T& operator*() const noexcept { return *value_; }
    [[nodiscard]] T* operator->() noexcept { return value_.get(); }
    [[nodiscard]] const T* operator->() const noexcept { return value_.get(); }

    // The value, or none.
    [[nodiscard]] const T* get() const noexcept { return value_.get(); }

    void reset() noexcept { value_.reset(); }
    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }

    friend bool operator==(const BoxedOptional& boxed, std::nullopt_t) noexcept {
        return !boxed.has_value();
    }

private:
    std::unique_ptr<T> value_;
};

} // namespace velk
