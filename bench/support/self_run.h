#pragma once
// This benchmark run again in a process of its own, with other arguments: what it printed on
// standard output, how it ended and what the kernel charged it.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace bench {

struct SelfRun {
    std::string report;  // standard output, without its last line breaks
    int status = 0;      // as waitpid gives it
    double cpu_seconds = 0;
    long peak_kib = 0;

    bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline std::optional<SelfRun> run_self(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        std::string self = "/proc/self/exe";
        argv.push_back(self.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(out[1]);
    SelfRun run;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.report.append(buffer, size_t(n));
    close(out[0]);
    rusage usage{};
    if (wait4(pid, &run.status, 0, &usage) != pid) return std::nullopt;
    while (!run.report.empty() && run.report.back() == '\n') run.report.pop_back();
    run.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peak_kib = usage.ru_maxrss;
    return run;
}

}  // namespace bench
