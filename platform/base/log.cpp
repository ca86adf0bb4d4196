/*
 * Keeps one process-wide registry of the current sink and the most verbose enabled level. enabled
 * reads the level without locking, while emit and set_sink take the registry mutex, so a sink runs
 * under that lock and cannot itself log or swap sinks without deadlocking. install_console sets
 * the level from the environment and a sink writing lines to standard error; Capture swaps in a
 * collecting sink at Trace level and restores both when destroyed.
 */
#include "platform/base/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

namespace mavo::log {
namespace {

// Never destroyed: worker threads may log while the process exits.
struct Registry {
    std::mutex mutex;
    Sink sink;
    std::atomic<int> max_level{static_cast<int>(Level::Info)};
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

// Matching is exact and case-sensitive: unset, "info", "DEBUG" or any other text all give Info.
Level level_from_env() {
    const char* v = std::getenv("MAVO_LOG");
    if (!v) return Level::Info;
    std::string_view s(v);
    if (s == "error") return Level::Error;
    if (s == "warn") return Level::Warn;
    if (s == "debug") return Level::Debug;
    if (s == "trace") return Level::Trace;
    return Level::Info;
}

// Quoting keeps a field one token in name=value output; empty values need quotes to stay visible.
bool needs_quotes(std::string_view v) {
    if (v.empty()) return true;
    for (char c : v) {
        if (c == ' ' || c == '"' || c == '=' || static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

void append_value(std::string& out, std::string_view v) {
    if (!needs_quotes(v)) {
        out += v;
        return;
    }
    out += '"';
    for (char c : v) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || u == 0x7f) {
            out += fmt::format("\\x{:02x}", u);
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "INFO";
}

std::string format_console(const Event& e) {
    using namespace std::chrono;
    auto now = system_clock::now();
    // Millisecond remainder of the epoch time: a count ending in 1234 gives 234, printed as
    // ".234".
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = fmt::format("{}.{:03}Z {:>5} {}: ", stamp, ms, level_name(e.level), e.target);
    // Control bytes in the message, newlines included, become spaces so one event stays one line.
    for (char c : e.message) out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    for (const auto& f : e.fields) {
        out += ' ';
        out += f.name;
        out += '=';
        append_value(out, f.value);
    }
    return out;
}

void install_console() {
    auto& r = registry();
    // The level is atomic, so it is stored outside the lock while enabled may read it
    // concurrently.
    r.max_level = static_cast<int>(level_from_env());
    std::lock_guard lock(r.mutex);
    r.sink = [](const Event& e) {
        std::string line = format_console(e);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    };
}

Sink set_sink(Sink sink) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::swap(r.sink, sink);
    return sink;
}

// Lower numbers are more severe, so Warn (1) passes when the maximum is Info (2) and Debug (3)
// does not.
bool enabled(Level level) { return static_cast<int>(level) <= registry().max_level.load(std::memory_order_relaxed); }

void emit(Event event) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.sink) r.sink(event);
}

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Event> events;
    int saved_level = 0;
};

Capture::Capture() : state_(new State) {
    auto& r = registry();
    // Trace is the most verbose level, so every event reaches the capture; the old level is
    // restored by the destructor.
    state_->saved_level = r.max_level.exchange(static_cast<int>(Level::Trace));
    State* s = state_;
    previous_ = set_sink([s](const Event& e) {
        std::lock_guard lock(s->mutex);
        s->events.push_back(e);
    });
}

Capture::~Capture() {
    // The old sink goes back under the registry lock before State is deleted, so no event reaches
    // the capturing lambda afterwards.
    set_sink(std::move(previous_));
    registry().max_level = state_->saved_level;
    delete state_;
}

std::vector<Event> Capture::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

}  // namespace mavo::log
