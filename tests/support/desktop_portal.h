#pragma once
// The desktop's real secret stack on a test's private session bus: a keyring daemon holding an
// unlocked login keyring in a temporary home, and the desktop portal in front of it. Both run as
// child processes of the test and end with this object.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace reko::test_support {

class DesktopPortal {
public:
    explicit DesktopPortal(std::string bus_address);
    ~DesktopPortal();
    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

    // Both programs are installed and the portal answers on the bus with its Secret interface.
    bool ready() const { return ready_; }
    // Why it is not ready.
    const std::string& problem() const { return problem_; }

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::string& input);
    bool wait_for_names();

    std::string address_;
    TempDir home_;
    std::vector<pid_t> children_;
    bool ready_ = false;
    std::string problem_;
};

}  // namespace reko::test_support
