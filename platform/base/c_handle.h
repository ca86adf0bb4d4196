#pragma once
// Owning holders for what C libraries hand out. The library's own release function runs when the
// holder goes, on every way out of the scope that took the handle, exceptions included.

#include <memory>

namespace mavo {

template <auto Release>
struct ReleaseWith {
    template <class T>
    void operator()(T* handle) const noexcept {
        if (handle) Release(handle);
    }
};

// A sole owner released with the given function: `CHandle<gchar, g_free>`,
// `CHandle<PangoLayout, g_object_unref>`.
template <class T, auto Release>
using CHandle = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace mavo
