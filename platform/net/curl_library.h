#pragma once
// libcurl, loaded when the first client is built rather than with the program. Linked in, it
// brings its TLS, Kerberos, LDAP and SSH libraries (some of which set themselves up as they
// load) into every start of the window, which then waits tens of milliseconds for a library
// it needs only once a request is made.

#include <string>

#include <curl/curl.h>

#include "platform/base/result.h"

namespace mavo_net::http {

// The functions of libcurl that the client calls.
struct CurlLibrary {
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_timeout) multi_timeout = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
};

// Loads and sets up libcurl on the first call, from any thread; later calls answer the same.
// It stays loaded and set up for the rest of the process: worker threads may still be inside a
// call when the program ends. The error says why it could not be had.
mavo::Result<const CurlLibrary*, std::string> curl_library();

}  // namespace mavo_net::http
