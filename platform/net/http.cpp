/*
 * Performs blocking HTTP and HTTPS requests through libcurl loaded at run time. Every copy of a
 * Client shares one Shared object, which holds the fixed settings and a small pool of easy and
 * multi handle pairs. perform() checks the URL and headers, leases a pair, sets its options, and
 * run() drives the multi handle until the transfer ends or an Interrupt wakes and stops it. The
 * body and header callbacks fill an Exchange under size limits, and the outcome becomes a Response
 * or an Error whose kind comes from the curl code. ClientBuilder checks settings before building,
 * and free helpers test, mask for logs, and assemble URLs.
 */
#include "platform/net/http.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/net/curl_library.h"

namespace mavo_net::http {
namespace {

// Used for both the first request and every redirect target, so a redirect cannot lead to another
// scheme.
constexpr const char* k_protocols = "http,https";
// Headers are never large; a server sending more is misbehaving.
constexpr std::size_t k_max_header_bytes = 256 * 1024;
// Handles kept for reuse keep their connections alive; more than this many idle is waste.
constexpr std::size_t k_max_idle_handles = 8;

// Only the letters A to Z are folded; other bytes must match exactly, and strings of different
// length never match, so "HTTPS" equals "https".
bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The explicit length 3 keeps the NUL in the set, since a plain literal would end at it; such
// bytes would split or cut a header line.
bool has_line_break_or_nul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Any byte at or below 0x20 (space and controls) or DEL counts; bytes above 0x7f, as in UTF-8
// text, pass.
bool has_space_or_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// The text before the first "://", or empty when there is none, so "mailto:x" yields an empty
// scheme and is refused by the callers.
std::string_view scheme_of(std::string_view url) {
    auto colon = url.find("://");
    return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

// Status 0 marks an error that did not come from an HTTP answer.
Error make_error(ErrorKind kind, std::string text) { return Error{kind, std::move(text), 0}; }

// Per-call state written by the body and header callbacks; it lives on perform's stack for the
// length of the call.
struct Exchange {
    std::size_t max_body = 0;
    std::string body;
    Headers headers;
    std::size_t header_bytes = 0;
    bool body_over = false;
    bool headers_over = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::size_t n = size * count;
    // The room left is max_body minus what is held, with the min keeping the subtraction from
    // wrapping. With max 100, 90 held and a 20-byte chunk, the room is 10, so the chunk is refused
    // and body_over is set.
    if (n > ex->max_body - std::min(ex->max_body, ex->body.size())) {
        ex->body_over = true;
        return 0;  // anything short of n makes libcurl stop with a write error
    }
    ex->body.append(data, n);
    return n;
}

// Strips spaces and tabs at both ends and also CR and LF at the end, which every header line from
// libcurl carries.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::size_t n = size * count;
    // header_bytes counts every line of every answer, status lines included, and is never reset,
    // so the limit covers a whole redirect chain.
    ex->header_bytes += n;
    if (ex->header_bytes > k_max_header_bytes) {
        ex->headers_over = true;
        return 0;
    }
    std::string_view line(data, n);
    // Each answer in a redirect chain (or an interim 100) starts again with a status line.
    if (line.rfind("HTTP/", 0) == 0) {
        // Clearing here leaves only the headers of the final answer.
        ex->headers.clear();
        return n;
    }
    auto colon = line.find(':');
    // Lines without a colon, such as the blank line ending each block, are passed over but still
    // accepted.
    if (colon == std::string_view::npos) return n;
    ex->headers.push_back(
        Header{std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
    return n;
}

// Any code not named here becomes Transport.
ErrorKind kind_for(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorKind::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return ErrorKind::ConnectFailed;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ErrorKind::RefusedScheme;
        case CURLE_URL_MALFORMAT:
            return ErrorKind::InvalidRequest;
        case CURLE_FILESIZE_EXCEEDED:
            return ErrorKind::TooLarge;
        default:
            return ErrorKind::Transport;
    }
}

// The request's header lines, owned.
class HeaderList {
public:
    // Holds the library by reference; curl_library's result is never destroyed, so it outlives the
    // list.
    explicit HeaderList(const CurlLibrary& curl) : curl_(curl) {}
    ~HeaderList() { curl_.slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    // list_ is replaced only when the grown list is not null, so the lines appended so far stay
    // owned and are still freed by the destructor.
    bool append(const std::string& line) {
        curl_slist* grown = curl_.slist_append(list_, line.c_str());
        if (!grown) return false;
        list_ = grown;
        return true;
    }
    curl_slist* get() const { return list_; }

private:
    const CurlLibrary& curl_;
    curl_slist* list_ = nullptr;
};

}  // namespace

// Shared between the interrupt and every run() that uses it: fired stays set once set, and waiting
// holds the multi handles now polling so fire() can wake each.
struct Interrupt::State {
    std::mutex mutex;
    bool fired = false;
    const CurlLibrary* curl = nullptr;
    std::unordered_set<CURLM*> waiting;
};

Interrupt::Interrupt() : state_(std::make_unique<State>()) {}
Interrupt::~Interrupt() = default;

// Waking under the mutex means a run cannot unregister its handle mid-wakeup, and any run checking
// fired afterwards sees true.
void Interrupt::fire() {
    std::lock_guard lock(state_->mutex);
    state_->fired = true;
    for (CURLM* multi : state_->waiting) state_->curl->multi_wakeup(multi);
}

bool Interrupt::fired() const {
    std::lock_guard lock(state_->mutex);
    return state_->fired;
}

// Owned through shared_ptr by every Client copy; settings are fixed at build, and idle, guarded by
// mutex, is the pool of handle pairs.
struct Client::Shared {
    // One transfer handle with the multi handle that drives it: the call sleeps in the multi
    // handle until a socket is ready or curl's own next deadline comes (a silent server costs no
    // wake-ups), an interrupt can wake it, and the connections it opened stay with it for the
    // next call.
    struct Transfer {
        CURL* easy = nullptr;
        CURLM* multi = nullptr;
    };

    Shared(const CurlLibrary& c, ClientSettings s) : curl(c), settings(std::move(s)) {}
    // Only pooled pairs are cleaned up here; leased pairs come back through release.
    ~Shared() {
        for (const Transfer& t : idle) cleanup(t);
    }

    void cleanup(const Transfer& t) {
        if (t.multi) curl.multi_cleanup(t.multi);
        if (t.easy) curl.easy_cleanup(t.easy);
    }

    // Takes the most recently released pair; otherwise it makes a new one outside the lock, and if
    // either handle fails both are cleaned up and a Transfer with a null easy handle is returned,
    // which perform checks.
    Transfer acquire() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                Transfer t = idle.back();
                idle.pop_back();
                return t;
            }
        }
        Transfer t{curl.easy_init(), curl.multi_init()};
        if (!t.easy || !t.multi) {
            cleanup(t);
            return {};
        }
        return t;
    }

    void release(Transfer t) {
        // A reset handle forgets every option; its multi handle keeps the open connections for
        // the next call.
        curl.easy_reset(t.easy);
        {
            std::lock_guard lock(mutex);
            // At most k_max_idle_handles (8) pairs stay pooled; a release finding the pool full
            // cleans its pair up.
            if (idle.size() < k_max_idle_handles) {
                idle.push_back(t);
                return;
            }
        }
        cleanup(t);
    }

    // Runs the transfer to its end, or until the client's interrupt fires.
    CURLcode run(const Transfer& t) {
        // Registering under the interrupt's mutex before the loop means any later fire() wakes
        // this poll; one that fired earlier ends the call before the handle is added.
        Interrupt::State* interrupt = settings.interrupt ? &settings.interrupt->state() : nullptr;
        if (interrupt) {
            std::lock_guard lock(interrupt->mutex);
            if (interrupt->fired) return CURLE_ABORTED_BY_CALLBACK;
            interrupt->curl = &curl;
            interrupt->waiting.insert(t.multi);
        }
        CURLcode result = CURLE_OK;
        if (curl.multi_add_handle(t.multi, t.easy) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
        } else {
            // Each pass lets curl work, then checks for completion and the interrupt, and
            // otherwise sleeps in multi_poll.
            for (;;) {
                int running = 0;
                if (curl.multi_perform(t.multi, &running) != CURLM_OK) {
                    result = CURLE_RECV_ERROR;
                    break;
                }
                int queued = 0;
                // Only one easy handle is in the multi, so the first DONE message carries this
                // transfer's result.
                if (const CURLMsg* msg = curl.multi_info_read(t.multi, &queued); msg && msg->msg == CURLMSG_DONE) {
                    result = msg->data.result;
                    break;
                }
                // If nothing runs and no DONE message came, result stays CURLE_OK.
                if (running == 0) break;
                if (interrupt) {
                    std::lock_guard lock(interrupt->mutex);
                    if (interrupt->fired) {
                        result = CURLE_ABORTED_BY_CALLBACK;
                        break;
                    }
                }
                long next = -1;
                curl.multi_timeout(t.multi, &next);
                // A running transfer always has a deadline of curl's (its time-out at least).
                const long wait = next < 0 ? long(settings.timeout.count()) : std::min(next, long(INT_MAX));
                // With no deadline from curl the sleep falls back to the client's whole time-out;
                // otherwise it is capped at INT_MAX because multi_poll takes an int. With next at
                // 250, the call sleeps up to 250 ms unless a socket or a wakeup comes first.
                curl.multi_poll(t.multi, nullptr, 0, int(wait), nullptr);
            }
            // Removed on every way out of the loop, so the pair can be reset and pooled.
            curl.multi_remove_handle(t.multi, t.easy);
        }
        // Unregistered after the removal, so fire() never wakes a multi handle that has gone back
        // to the pool.
        if (interrupt) {
            std::lock_guard lock(interrupt->mutex);
            interrupt->waiting.erase(t.multi);
        }
        return result;
    }

    Result<Response> perform(std::string_view url, const Headers& headers, const std::string* post_body,
                             std::string_view content_type);

    const CurlLibrary& curl;
    const ClientSettings settings;
    std::mutex mutex;
    std::vector<Transfer> idle;
};

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::InvalidRequest:
            return "invalid request";
        case ErrorKind::RefusedScheme:
            return "refused scheme";
        case ErrorKind::ConnectFailed:
            return "connect failed";
        case ErrorKind::TimedOut:
            return "timed out";
        case ErrorKind::TooLarge:
            return "too large";
        case ErrorKind::Status:
            return "HTTP status";
        case ErrorKind::Transport:
            return "transport";
    }
    // Covers values outside the enum.
    return "transport";
}

// Returns the first header whose name matches case-insensitively; later duplicates are not seen.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (ascii_iequal(h.name, name)) return h.value;
    }
    return std::nullopt;
}

// Statuses of 400 and above become Status errors carrying the code; anything below, including 3xx
// answers returned unfollowed, passes.
mavo::Result<void, Error> Response::error_for_status() const {
    if (status < 400) return mavo::Ok{};
    return mavo::err(Error{ErrorKind::Status, fmt::format("HTTP status {}", status), status});
}

Result<Response> Client::Shared::perform(std::string_view url, const Headers& headers, const std::string* post_body,
                                         std::string_view content_type) {
    // These checks run before a handle is leased, so a refused request costs no transfer.
    if (has_space_or_control(url))
        return mavo::err(make_error(ErrorKind::InvalidRequest, "invalid URL: spaces or control characters"));
    std::string_view scheme = scheme_of(url);
    if (!ascii_iequal(scheme, "http") && !ascii_iequal(scheme, "https")) {
        return mavo::err(make_error(ErrorKind::RefusedScheme, "refused scheme: only http and https URLs are fetched"));
    }
    HeaderList header_list(curl);
    // Empty names, names with a colon and any CR, LF or NUL are refused, so one header cannot add
    // a second line or name.
    auto add_header = [&](std::string_view name, std::string_view value) -> bool {
        if (name.empty() || has_line_break_or_nul(name) || has_line_break_or_nul(value) ||
            name.find(':') != std::string_view::npos) {
            return false;
        }
        // "Name;" is libcurl's spelling of a header sent with an empty value.
        return header_list.append(value.empty() ? fmt::format("{};", name) : fmt::format("{}: {}", name, value));
    };
    for (const auto& h : headers) {
        if (!add_header(h.name, h.value))
            return mavo::err(make_error(ErrorKind::InvalidRequest, "invalid header: " + h.name));
    }
    // Content-Type goes only with a post; an empty content_type is sent as the empty header
    // "Content-Type;".
    if (post_body && !add_header("Content-Type", content_type)) {
        return mavo::err(make_error(ErrorKind::InvalidRequest, "invalid content type"));
    }

    const Transfer transfer = acquire();
    if (!transfer.easy) return mavo::err(make_error(ErrorKind::Transport, "could not create a transfer handle"));
    // The Lease returns the pair on every return below; declared after header_list, it is
    // destroyed first, so the handle is reset while the header list it was given still exists.
    struct Lease {
        Shared* owner;
        Transfer transfer;
        ~Lease() { owner->release(transfer); }
    } lease{this, transfer};
    CURL* h = transfer.easy;

    Exchange ex;
    ex.max_body = settings.max_body_bytes;
    // libcurl writes its message for a failure here; zeroing it lets an empty first byte mean
    // there was none.
    char error_text[CURL_ERROR_SIZE] = {0};
    // CURLOPT_URL needs a NUL-terminated string, which a string_view need not be.
    std::string url_text(url);

    curl.easy_setopt(h, CURLOPT_URL, url_text.c_str());
    // Keeps libcurl from using signals for its time-outs, which matters when calls run on several
    // threads.
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A name lookup that outlives the time-out is left to finish on its own thread: otherwise
    // the transfer waits for it after all (a resolver that drops queries holds it 10 s or more).
    curl.easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, k_protocols);
    curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, k_protocols);
    // With zero redirects, following is off and a 3xx answer comes back as it is.
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, settings.max_redirects > 0 ? 1L : 0L);
    curl.easy_setopt(h, CURLOPT_MAXREDIRS, settings.max_redirects);
    curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    // Lets libcurl refuse a body announced as too large before it arrives; on_body enforces the
    // same limit on what actually comes.
    curl.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_body_bytes));
    // libcurl also decodes the body, so on_body sees and counts the decoded bytes.
    curl.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    if (!settings.user_agent.empty()) curl.easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl.easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    if (post_body) {
        curl.easy_setopt(h, CURLOPT_POST, 1L);
        curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
        // libcurl does not copy POSTFIELDS data, so post_body must live until run returns; post()
        // keeps its copy for the whole call.
        curl.easy_setopt(h, CURLOPT_POSTFIELDS, post_body->data());
    }

    CURLcode code = run(transfer);
    // An interrupt ends as a Transport error, whatever the exchange had received.
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return mavo::err(make_error(ErrorKind::Transport, "interrupted: the client's calls were ended"));
    if (code != CURLE_OK) {
        // body_over is checked first because a refused chunk ends the transfer as a write error,
        // not as a size code.
        if (ex.body_over || code == CURLE_FILESIZE_EXCEEDED) {
            return mavo::err(make_error(ErrorKind::TooLarge,
                                        fmt::format("too large: body exceeds {} bytes", settings.max_body_bytes)));
        }
        if (ex.headers_over) {
            return mavo::err(
                make_error(ErrorKind::TooLarge, fmt::format("too large: headers exceed {} bytes", k_max_header_bytes)));
        }
        ErrorKind kind = kind_for(code);
        // Prefers libcurl's detailed message and falls back to the generic text for the code,
        // giving for example "timed out: " followed by that text.
        std::string detail = error_text[0] ? std::string(error_text) : std::string(curl.easy_strerror(code));
        return mavo::err(make_error(kind, fmt::format("{}: {}", kind_name(kind), detail)));
    }

    Response response;
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    // The effective URL is where the last followed redirect led.
    if (curl.easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) response.url = effective;
    response.headers = std::move(ex.headers);
    response.body = std::move(ex.body);
    return response;
}

Client::Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

const ClientSettings& Client::settings() const { return shared_->settings; }

Result<Response> Client::get(std::string_view url, const Headers& headers) const {
    return shared_->perform(url, headers, nullptr, {});
}

Result<Response> Client::post(std::string_view url, std::string_view body, std::string_view content_type,
                              const Headers& headers) const {
    // The copy gives perform a std::string that libcurl can point at for the whole transfer.
    std::string copy(body);
    return shared_->perform(url, headers, &copy, content_type);
}

ClientBuilder& ClientBuilder::user_agent(std::string agent) {
    settings_.user_agent = std::move(agent);
    return *this;
}

ClientBuilder& ClientBuilder::timeout(std::chrono::milliseconds limit) {
    settings_.timeout = limit;
    return *this;
}

ClientBuilder& ClientBuilder::connect_timeout(std::chrono::milliseconds limit) {
    settings_.connect_timeout = limit;
    return *this;
}

ClientBuilder& ClientBuilder::max_body_bytes(std::size_t bytes) {
    settings_.max_body_bytes = bytes;
    return *this;
}

ClientBuilder& ClientBuilder::max_redirects(long count) {
    settings_.max_redirects = count;
    return *this;
}

ClientBuilder& ClientBuilder::interrupt(std::shared_ptr<Interrupt> interrupt) {
    settings_.interrupt = std::move(interrupt);
    return *this;
}

Result<Client> ClientBuilder::build() const {
    // libcurl reads a zero time-out as "no limit", which no call here may have.
    if (settings_.timeout.count() <= 0 || settings_.connect_timeout.count() <= 0) {
        return mavo::err(make_error(ErrorKind::InvalidRequest, "time-outs must be positive"));
    }
    if (has_line_break_or_nul(settings_.user_agent)) {
        return mavo::err(make_error(ErrorKind::InvalidRequest, "invalid user agent"));
    }
    if (settings_.max_redirects < 0) return mavo::err(make_error(ErrorKind::InvalidRequest, "negative redirect limit"));
    // libcurl is loaded here, at the first build, not when the program starts.
    const auto curl = curl_library();
    if (!curl) return mavo::err(make_error(ErrorKind::Transport, curl.error()));
    ClientSettings s = settings_;
    // The connect time-out is cut to the total one: 10 s to connect with 3 s in all becomes 3 s.
    s.connect_timeout = std::min(s.connect_timeout, s.timeout);
    return Client(std::make_shared<Client::Shared>(**curl, std::move(s)));
}

ClientBuilder blocking_client() { return ClientBuilder(); }

bool is_web_url(std::string_view url) {
    std::string_view scheme = scheme_of(url);
    if (!ascii_iequal(scheme, "http") && !ascii_iequal(scheme, "https")) return false;
    if (has_space_or_control(url)) return false;
    std::string_view rest = url.substr(scheme.size() + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials in a URL are never wanted here, and "user@" is how a URL names another host.
    if (authority.find('@') != std::string_view::npos) return false;
    return !authority.empty() && authority.front() != ':';
}

std::string loggable_url(std::string_view url) {
    const size_t scheme_end = url.find("://");
    const size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const size_t authority_end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(url);
    std::string out(url.substr(0, start));
    out += "***";
    out += url.substr(at);
    return out;
}

// Each byte outside letters, digits and "-._~" becomes %XX in upper-case hex, so UTF-8 text is
// encoded byte by byte and a space becomes %20.
std::string encode_component(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '.' || u == '_' || u == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(k_hex[u >> 4]);
            out.push_back(k_hex[u & 0xF]);
        }
    }
    return out;
}

// Trailing slashes are dropped so each segment adds exactly one.
UrlBuilder::UrlBuilder(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    path_ = std::string(base);
}

UrlBuilder& UrlBuilder::path(std::string_view fixed) {
    path_ += fixed;
    return *this;
}

UrlBuilder& UrlBuilder::segment(std::string_view text) {
    path_ += '/';
    // "." and ".." as a whole segment would be read as moves in the path, not as names.
    if (text == "." || text == "..") {
        // Each dot becomes %2E, so ".." is sent as "%2E%2E".
        for (std::size_t i = 0; i < text.size(); ++i) path_ += "%2E";
        return *this;
    }
    path_ += encode_component(text);
    return *this;
}

// Keys and values are both encoded, and pairs are joined with '&' in the order they were added.
UrlBuilder& UrlBuilder::query(std::string_view key, std::string_view value) {
    query_ += query_.empty() ? "" : "&";
    query_ += encode_component(key);
    query_ += '=';
    query_ += encode_component(value);
    return *this;
}

std::string UrlBuilder::str() const {
    if (query_.empty()) return path_;
    char joiner = path_.find('?') == std::string::npos ? '?' : '&';
    return path_ + joiner + query_;
}

}  // namespace mavo_net::http
