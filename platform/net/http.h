#pragma once
// The blocking HTTP client every outside service is reached through. Every call carries a total
// time-out and a connect time-out, only http and https are spoken (redirects included), and a
// body larger than the client's cap is an error rather than a large allocation. A client is
// safe to share between threads.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace mavo_net::http {

enum class ErrorKind {
    InvalidRequest,  // a malformed URL or header, or an unusable client setting
    RefusedScheme,   // a scheme other than http or https, asked for or redirected to
    ConnectFailed,   // the host could not be resolved or reached
    TimedOut,
    TooLarge,   // the body (or the headers) went past the client's cap
    Status,     // the server answered with a client or server error status
    Transport,  // anything else that broke the exchange
};

struct Error {
    ErrorKind kind = ErrorKind::Transport;
    // A sentence for logs and notes, such as "HTTP status 404".
    std::string text;
    // The answer's status, for errors of kind Status.
    long status = 0;
};

std::string_view kind_name(ErrorKind kind);

struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

struct Response {
    long status = 0;
    // The headers of the final answer, after any redirects, in the order received.
    Headers headers;
    std::string body;
    // Where the body came from, after redirects.
    std::string url;

    // The first header of that name; names compare without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    bool is_success() const { return status >= 200 && status < 300; }
    // An error of kind Status when the answer is a client or server error (400 and up).
    mavo::Result<void, Error> error_for_status() const;
};

template <class T>
using Result = mavo::Result<T, Error>;

// Ends the calls of every client built with it: a call in progress, however silent its server,
// returns at once with an error of kind Transport, and so does every later call. Safe to fire from
// any thread, more than once.
class Interrupt {
public:
    Interrupt();
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    void fire();
    bool fired() const;

    // The transfers waiting that a fire wakes; the client's own.
    struct State;
    State& state() const { return *state_; }

private:
    std::unique_ptr<State> state_;
};

struct ClientSettings {
    std::string user_agent;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::size_t max_body_bytes = 16 * 1024 * 1024;
    long max_redirects = 5;
    std::shared_ptr<Interrupt> interrupt;
};

class Client {
public:
    Result<Response> get(std::string_view url, const Headers& headers = {}) const;
    Result<Response> post(std::string_view url, std::string_view body, std::string_view content_type,
                          const Headers& headers = {}) const;

    const ClientSettings& settings() const;

private:
    friend class ClientBuilder;
    struct Shared;
    explicit Client(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};

class ClientBuilder {
public:
    ClientBuilder& user_agent(std::string agent);
    // The limit on a whole call, connection and redirects included. Must be positive.
    ClientBuilder& timeout(std::chrono::milliseconds limit);
    // Capped at the total time-out when longer.
    ClientBuilder& connect_timeout(std::chrono::milliseconds limit);
    ClientBuilder& max_body_bytes(std::size_t bytes);
    ClientBuilder& max_redirects(long count);
    ClientBuilder& interrupt(std::shared_ptr<Interrupt> interrupt);

    Result<Client> build() const;

private:
    ClientSettings settings_;
};

ClientBuilder blocking_client();

// True for an absolute http or https URL with a host; the only kind handed to a client, the
// player or the image store.
bool is_web_url(std::string_view url);

// The address as a log may show it: a user name or password before the host is replaced by
// "***". Anything else is kept as given.
std::string loggable_url(std::string_view url);

// Every byte but the unreserved characters (letters, digits, "-", ".", "_", "~") percent-encoded,
// so the text can only ever be one path segment or one query value.
std::string encode_component(std::string_view text);

// Builds a URL from a trusted base and fixed paths, putting outside text in only as encoded
// path segments and query values.
class UrlBuilder {
public:
    // A scheme, host and optional path prefix; trailing slashes are dropped.
    explicit UrlBuilder(std::string_view base);

    // A fixed path written in the program, such as "/api/skipSegments"; appended unchanged.
    UrlBuilder& path(std::string_view fixed);
    // Outside text as one path segment.
    UrlBuilder& segment(std::string_view text);
    UrlBuilder& query(std::string_view key, std::string_view value);

    std::string str() const;

private:
    std::string path_;
    std::string query_;
};

}  // namespace mavo_net::http
