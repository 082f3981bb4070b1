#pragma once

// Ownership of GLib-allocated things: a reference to a GObject (or any type
// with a ref/unref pair), a g_free'd buffer and a GError, each released when
// its owner goes.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace velk::shell {

// One strong reference to a GObject-derived instance; empty when null.
template <typename T>
class GObjectRef {
public:
    GObjectRef() noexcept = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GObjectRef adopt(T* object) noexcept { return GObjectRef(object); }
    // Adds a reference of its own.
    static GObjectRef retain(T* object) noexcept {
        if (object != nullptr)
            g_object_ref(object);
        return GObjectRef(object);
    }

    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectRef(const GObjectRef& other) noexcept : GObjectRef(retain(other.object_)) {}
    GObjectRef& operator=(const GObjectRef& other) noexcept {
        if (this != &other)
            *this = retain(other.object_);
        return *this;
    }
    ~GObjectRef() { reset(); }

    [[nodiscard]] T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    void reset() noexcept {
        if (object_ != nullptr)
            g_object_unref(std::exchange(object_, nullptr));
    }

private:
    explicit GObjectRef(T* object) noexcept : object_(object) {}
    T* object_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};
// A buffer or string that GLib allocated and the caller must g_free.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
// Pass out_param() to a GLib call; the error (if any) is freed with the owner.
class GErrorOwner {
public:
    GErrorOwner() noexcept = default;
    GErrorOwner(const GErrorOwner&) = delete;
    GErrorOwner& operator=(const GErrorOwner&) = delete;
    ~GErrorOwner() {
        if (error_ != nullptr)
            g_error_free(error_);
    }
    [[nodiscard]] GError** out_param() noexcept { return &error_; }
    [[nodiscard]] const GError* get() const noexcept { return error_; }
    explicit operator bool() const noexcept { return error_ != nullptr; }
    // The error's message; "unknown error" when none was set.
    [[nodiscard]] std::string message() const {
        return error_ != nullptr && error_->message != nullptr ? error_->message : "unknown error";
    }

private:
    GError* error_ = nullptr;
};

} // namespace velk::shell
