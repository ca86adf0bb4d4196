#pragma once
// Where in the source a call was made, for reports of internal errors. As a defaulted parameter,
// `SourceSite where = {}` names the caller's file and line.

namespace mavo {

struct SourceSite {
    const char* file = "";
    unsigned line = 0;

    constexpr SourceSite(const char* file_name = __builtin_FILE(), unsigned line_number = __builtin_LINE())
        : file(file_name), line(line_number) {}
};

}  // namespace mavo
