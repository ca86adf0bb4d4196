#pragma once
// An engine's own thread for the steps that can take long: waiting for GStreamer's start,
// building the pipeline, stopping one stream and starting to load the next. Starting a stream
// makes its elements, loads the sound output and the network source and joins the last stream's
// threads; the UI thread must not wait for any of it. Jobs run one after another; a job asked for
// while another still waits to begin takes its place, so only the newest wish is carried out.
//
// Whoever submits a job must leave what the job touches alone until the job has finished.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/base/result.h"
#include "platform/media/news_hook.h"

namespace media::engine::detail {

class EngineThread {
public:
    using Job = std::function<void(EngineThread&)>;

    // `on_done` is called on the thread after each job that ran to its end.
    explicit EngineThread(std::function<void()> on_done);
    // A job under way is finished first (a wait for GStreamer's start ends at once); one still
    // waiting to begin is dropped.
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    void submit(Job job);
    // Every job submitted has run, or been dropped in favour of a later one.
    bool idle() const;

    // For jobs: begins GStreamer's start and waits for its end; none when the thread is ending.
    std::optional<mavo::Status> wait_for_gstreamer();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Job> waiting;
        bool running = false;
        bool ending = false;
        bool start_news = false;
    };

    void run();

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::function<void()> on_done_;
    // Wakes the thread when GStreamer's start has ended; outlives the thread if the start does.
    std::shared_ptr<NewsHook> start_hook_;
    bool start_watched_ = false;
    std::thread thread_;
};

}  // namespace media::engine::detail
