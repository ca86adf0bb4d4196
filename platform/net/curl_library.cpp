#include "platform/net/curl_library.h"

#include <dlfcn.h>

#include <cstdint>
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

// OpenSSL, under curl, frees its state from an exit handler. A detached worker may still be inside a
// transfer when the process ends, or ending: its thread's TLS state is then freed twice. Like
// curl's own global state, OpenSSL's is left for the process's end. It must be said before
// anything starts OpenSSL, which curl's global set-up does.
void keep_openssl_until_the_process_ends() {
    // The value of OPENSSL_INIT_NO_ATEXIT, part of the library's stable interface since 1.1.1.
    constexpr uint64_t k_no_exit_handler = 0x00080000;
    using InitCrypto = int (*)(uint64_t, const void*);
    void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!crypto) return;
    if (auto init = reinterpret_cast<InitCrypto>(dlsym(crypto, "OPENSSL_init_crypto")))
        init(k_no_exit_handler, nullptr);
    dlclose(crypto);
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
        resolve(handle, "curl_slist_free_all", c.slist_free_all) && resolve(handle, "curl_multi_init", c.multi_init) &&
        resolve(handle, "curl_multi_add_handle", c.multi_add_handle) &&
        resolve(handle, "curl_multi_remove_handle", c.multi_remove_handle) &&
        resolve(handle, "curl_multi_perform", c.multi_perform) &&
        resolve(handle, "curl_multi_info_read", c.multi_info_read) &&
        resolve(handle, "curl_multi_timeout", c.multi_timeout) && resolve(handle, "curl_multi_poll", c.multi_poll) &&
        resolve(handle, "curl_multi_wakeup", c.multi_wakeup) && resolve(handle, "curl_multi_cleanup", c.multi_cleanup);
    if (!all) {
        loaded.error = fmt::format("{} lacks a function the client calls", k_soname);
        return loaded;
    }
    keep_openssl_until_the_process_ends();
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
