// The reko executable: a diagnostic mode when the command line names one, else the window.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/launch.h"
#include "diagnostics/diagnostic_modes.h"
#include "platform/base/log.h"

namespace {

// The diagnostic modes (backend and media probes, screenshots, the scroll benchmark) run before
// any window exists and end the process with their own status; the first one named wins.
std::optional<int> run_diagnostic_mode(const std::vector<std::string>& args) {
    namespace diagnostics = reko::diagnostics;
    const auto mode = diagnostics::choose_diagnostic_mode(args);
    if (!mode) return std::nullopt;
    return diagnostics::run_diagnostic_mode(*mode, diagnostics::DiagnosticSources::from_env(),
                                            diagnostics::ModeOutput{stdout, stderr});
}

}  // namespace

int main() {
    mavo::log::install_console();
    const std::vector<std::string> args = mavo_ui::launch::process_arguments();
    if (auto status = run_diagnostic_mode(args)) return *status;

    // Once the window has closed and everything is saved, the process ends inside run: status 0.
    const mavo_ui::launch::LaunchDescription description = reko::launch_description();
    if (auto ran = mavo_ui::launch::run(description); !ran) {
        // The user reads a sentence ("no window system could be reached …"), not the error's kind.
        std::fprintf(stderr, "Error: %s\n", ran.error().message.c_str());
        return 1;
    }
    return 0;
}
