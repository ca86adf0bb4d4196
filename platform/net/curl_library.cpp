#include "platform/net/curl_library.h"

#include <dlfcn.h>

#include <mutex>

#include <fmt/format.h>

namespace mavo_net::http {
namespace {

// The library's name with the major version of the interface used here.
constexpr const char* k_soname = "libcurl.so.4";

struct Loaded {
    CurlLibrary library;
    std::string error;
};

template <class F>
bool resolve(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

Loaded load() {
    Loaded loaded;
    void* handle = dlopen(k_soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loaded.error = fmt::format("could not load {}: {}", k_soname, why ? why : "unknown error");
        return loaded;
    }
    CurlLibrary& c = loaded.library;
    decltype(&curl_global_init) global_init = nullptr;
    const bool all =
        resolve(handle, "curl_global_init", global_init) && resolve(handle, "curl_easy_init", c.easy_init) &&
        resolve(handle, "curl_easy_setopt", c.easy_setopt) && resolve(handle, "curl_easy_perform", c.easy_perform) &&
        resolve(handle, "curl_easy_getinfo", c.easy_getinfo) && resolve(handle, "curl_easy_reset", c.easy_reset) &&
        resolve(handle, "curl_easy_cleanup", c.easy_cleanup) &&
        resolve(handle, "curl_easy_strerror", c.easy_strerror) &&
        resolve(handle, "curl_slist_append", c.slist_append) &&
        resolve(handle, "curl_slist_free_all", c.slist_free_all);
    if (!all) {
        loaded.error = fmt::format("{} lacks a function the client calls", k_soname);
        return loaded;
    }
    // The global set-up must happen once, before any handle exists, and is never undone.
    if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        loaded.error = fmt::format("could not initialise libcurl: {}", c.easy_strerror(code));
    return loaded;
}

}  // namespace

mavo::Result<const CurlLibrary*, std::string> curl_library() {
    static std::once_flag once;
    // Never destroyed: a worker thread may use it while the process ends.
    static Loaded* loaded = nullptr;
    std::call_once(once, [] { loaded = new Loaded(load()); });
    if (!loaded->error.empty()) return mavo::err(loaded->error);
    return &loaded->library;
}

}  // namespace mavo_net::http
