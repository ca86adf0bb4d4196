#pragma once
// The GError a GLib call reports through its out-parameter, owned: freed on every way out of the
// scope that asked for it, exceptions included.

#include <glib.h>

namespace mavo {

class GlibError {
public:
    GlibError() = default;
    ~GlibError() { clear(); }
    GlibError(const GlibError&) = delete;
    GlibError& operator=(const GlibError&) = delete;

    // Where the call writes its error. GLib wants an empty slot, so an error held from an
    // earlier call is freed first.
    GError** out() {
        clear();
        return &error_;
    }
    const GError* get() const { return error_; }
    explicit operator bool() const { return error_ != nullptr; }
    // The error's own text, or the fallback when there is no error or it has no text.
    const char* message(const char* fallback = "unknown error") const {
        return error_ && error_->message ? error_->message : fallback;
    }
    void clear() { g_clear_error(&error_); }

private:
    GError* error_ = nullptr;
};

}  // namespace mavo
