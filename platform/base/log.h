#pragma once
// The structured event log: every event has a level, a target (the module path, such as
// "reko::history_store"), a message and named fields. One sink at a time receives events;
// the default sink formats them on standard error.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace mavo::log {

enum class Level { Error = 0, Warn = 1, Info = 2, Debug = 3, Trace = 4 };

std::string_view level_name(Level level);

struct Field {
    std::string name;
    std::string value;
};

struct Event {
    Level level = Level::Info;
    std::string target;
    std::string message;
    std::vector<Field> fields;
};

using Sink = std::function<void(const Event&)>;

// Installs the default console formatter on standard error. The most verbose level shown is
// read from MAVO_LOG ("error", "warn", "info", "debug", "trace"); the default is "info".
void install_console();

// Replaces the sink (tests capture events this way); returns the previous one.
Sink set_sink(Sink sink);

// The console rendering of one event, without the trailing newline.
std::string format_console(const Event& event);

bool enabled(Level level);
void emit(Event event);

inline Field field(std::string name, std::string_view value) { return {std::move(name), std::string(value)}; }
template <class T>
Field field(std::string name, const T& value) {
    return {std::move(name), fmt::format("{}", value)};
}

inline void event(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
    if (!enabled(level)) return;
    emit(Event{level, std::string(target), std::string(message), std::move(fields)});
}
inline void error(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
    event(Level::Error, target, message, std::move(fields));
}
inline void warn(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
    event(Level::Warn, target, message, std::move(fields));
}
inline void info(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
    event(Level::Info, target, message, std::move(fields));
}
inline void debug(std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
    event(Level::Debug, target, message, std::move(fields));
}

// Collects events for the lifetime of the object (tests).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Event> events() const;

private:
    struct State;
    State* state_;
    Sink previous_;
};

}  // namespace mavo::log
