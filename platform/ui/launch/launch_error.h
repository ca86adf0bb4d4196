#pragma once
// Why the window could not be run.

#include <cstdint>
#include <string>

namespace mavo_ui::launch {

struct LaunchError {
    enum class Kind : uint8_t {
        Video,     // the window system could not be reached
        Window,    // the window or its surface could not be made
        Factory,   // the application gave no root widget
        Internal,  // an unexpected failure inside the frame loop
    };

    Kind kind = Kind::Internal;
    std::string message;

    // "Video(\"...\")": the kind with its message, for the process's final error line.
    std::string debug() const;
};

}  // namespace mavo_ui::launch
