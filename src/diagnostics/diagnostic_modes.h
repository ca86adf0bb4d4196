#pragma once
// Runs the diagnostic mode the command line names, before any window exists.

#include "diagnostics/mode_switches.h"
#include "diagnostics/probe_text.h"
#include "diagnostics/sources.h"

namespace reko::diagnostics {

// The mode's exit status.
int run_diagnostic_mode(const DiagnosticMode& mode, const DiagnosticSources& sources, const ModeOutput& io);

}  // namespace reko::diagnostics
