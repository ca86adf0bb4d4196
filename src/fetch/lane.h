#pragma once
// A thread of the fetch worker that does one job at a time, apart from the worker's other
// threads, so a slow service or a slow listing holds up only its own lane. Offering a job never
// waits: a lane keeps a few jobs waiting, does the newest first (the user's latest ask), and lets
// the oldest go when a new one finds it full. The thread is detached and ends once the lane is
// closed and the jobs it holds are done.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace reko {

class Lane {
public:
    using Job = std::function<void()>;

    // Starts the lane's thread under `name` (at most 15 bytes), keeping up to `capacity` jobs
    // waiting. A lane whose thread could not start does each job at once on the offering thread.
    static Lane start(std::string name, size_t capacity);

    Lane(Lane&&) noexcept = default;
    Lane& operator=(Lane&&) noexcept;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane();

    void offer(Job job);

    // Takes no more jobs; the thread ends once those it holds are done. Never waits.
    void close();

private:
    struct Shared;
    explicit Lane(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace reko
