/*
 * Turns every kind of fetch-worker note into one readable line, so tests can compare notes as
 * strings or look for a prefix. `run_worker` feeds a list of requests to the worker on the calling
 * thread and collects every note once the note queue closes. `RunningWorker` runs the worker on
 * its own thread behind the app's link instead. Its note and idle callbacks wake a shared
 * condition variable, so `wait_for` and `wait_until_free` can block with a deadline.
 * `after_startup` drops everything up to and including the first Status note.
 */
#include "fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace reko::test_fetch {
namespace {

namespace note = worker_note;

// Merges the lambdas below into one visitor for std::visit, one call operator per note type.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduction guide, so `Overloaded{...}` takes its base types from the lambdas.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Lists the ids of any records with an `id`, for example "[a, b]", or "[]" when there are none.
template <class T>
std::string ids(const std::vector<T>& records) {
    std::vector<std::string> out;
    for (const T& r : records) out.push_back(r.id);
    return fmt::format("[{}]", fmt::join(out, ", "));
}

// Absent text shows as "-", so a missing title and a missing thumbnail look alike.
std::string optional_text(const std::optional<std::string>& text) { return text ? *text : std::string("-"); }

}  // namespace

std::string describe(const WorkerNote& n) {
    return std::visit(
        Overloaded{
            [](const note::Segments& s) {
                std::vector<std::string> parts;
                for (const Segment& seg : s.segments) parts.push_back(fmt::format("{}-{}", seg.start, seg.end));
                return fmt::format("Segments {} [{}]", s.video_id, fmt::join(parts, ", "));
            },
            [](const note::Branding& b) {
                return fmt::format("Branding {} title={} thumbnail={}", b.video_id, optional_text(b.branding.title),
                                   optional_text(b.branding.thumbnail));
            },
            [](const note::Dislikes& d) { return fmt::format("Dislikes {} {}", d.video_id, d.count); },
            [](const note::SearchResults& r) {
                // The failure suffix appears only when there is a failure, giving lines like
                // "SearchResults q videos=[] channels=[] playlists=[] failure=...".
                return fmt::format("SearchResults {} videos={} channels={} playlists={}{}", r.query, ids(r.videos),
                                   ids(r.channels), ids(r.playlists), r.failure.empty() ? "" : " failure=" + r.failure);
            },
            [](const note::PlaylistPage& p) { return fmt::format("PlaylistPage {} {}", p.playlist.id, ids(p.videos)); },
            [](const note::Feed& f) { return fmt::format("Feed {}", ids(f.videos)); },
            [](const note::VideoDetails& d) {
                return fmt::format("VideoDetails {} related={}", d.video.id, ids(d.related));
            },
            [](const note::RelatedVideos& r) { return fmt::format("RelatedVideos {} {}", r.video_id, ids(r.videos)); },
            [](const note::Comments& c) { return fmt::format("Comments {} {}", c.video_id, c.comments.size()); },
            [](const note::ChannelPage& c) { return fmt::format("ChannelPage {} {}", c.channel.id, ids(c.uploads)); },
            [](const note::Status& s) { return fmt::format("Status {} {}", s.label, s.live ? "live" : "not-live"); },
            [](const note::Stream& s) {
                return fmt::format("Stream {} {} {} {}", s.video_id, s.url, s.label, s.has_audio ? "audio" : "silent");
            },
            [](const note::StreamUnavailable& s) { return fmt::format("StreamUnavailable {}", s.video_id); },
            [](const note::PageUnavailable& p) {
                // The kind's integer value indexes this array, so its order has to follow the
                // order of the kind's enumerators.
                constexpr std::string_view k_kinds[] = {"playlist", "channel", "video", "comments"};
                return fmt::format("PageUnavailable {} {}: {}{}", k_kinds[static_cast<size_t>(p.kind)], p.id, p.reason,
                                   p.site_sentence ? " (the site's sentence)" : "");
            },
            [](const note::MissingPart& m) { return fmt::format("MissingPart {} for {}", m.part, m.needed_by); },
            [](const note::Log& l) { return fmt::format("Log {}", l.text); },
        },
        n);
}

std::vector<std::string> describe(const std::vector<WorkerNote>& notes) {
    std::vector<std::string> out;
    for (const WorkerNote& n : notes) out.push_back(describe(n));
    return out;
}

std::vector<WorkerNote> run_worker(FetchWorkerSetup setup, const std::vector<FetchRequest>& requests) {
    auto request_queue = mavo::channel::bounded<FetchRequest>(k_fetch_request_capacity);
    auto note_queue = mavo::channel::bounded<WorkerNote>(k_worker_note_capacity);
    {
        // The sender lives only in this block, so the app's end of the queue is gone before the
        // worker starts and it sees the requests end after the queued ones.
        auto app_end = std::move(request_queue.sender);
        for (const FetchRequest& r : requests) (void)app_end.try_send(r);
    }
    api::fetch_worker_main(std::move(request_queue.receiver), std::move(note_queue.sender), std::move(setup));
    // The worker's lanes may still be at work: the queue closes once the last of them is done.
    std::vector<WorkerNote> notes;
    while (auto n = note_queue.receiver.recv()) notes.push_back(std::move(*n));
    return notes;
}

RunningWorker::RunningWorker(FetchWorkerSetup setup) {
    auto requests = mavo::channel::bounded<FetchRequest>(k_fetch_request_capacity);
    auto notes = mavo::channel::bounded<WorkerNote>(k_worker_note_capacity);
    // The link keeps the app's ends (request sender, note receiver) and shares the
    // unfinished-request count with the worker thread.
    link_.emplace(std::move(requests.sender), std::move(notes.receiver), unfinished_);
    // Taking and releasing the mutex before notifying means a waiter that has just checked its
    // predicate under the lock cannot miss this wakeup. `news_` is captured by shared pointer, so
    // the callbacks keep it alive.
    const auto tell = [news = news_] {
        { std::lock_guard lock(news->mutex); }
        news->changed.notify_all();
    };
    link_->on_note(tell);
    link_->on_idle(tell);
    thread_ = std::thread([requests = std::move(requests.receiver), notes = std::move(notes.sender),
                           setup = std::move(setup), unfinished = unfinished_]() mutable {
        api::fetch_worker_main(std::move(requests), std::move(notes), std::move(setup), std::move(unfinished));
    });
}

RunningWorker::~RunningWorker() {
    // The link is released before the join, so the worker thread is no longer fed by the app's end
    // when the test waits for it to finish.
    link_.reset();
    thread_.join();
}

// A refusal from the link comes back as a value, which fails the test at this call.
void RunningWorker::submit(FetchRequest request) { ASSERT_FALSE(link_->submit(std::move(request)).has_value()); }

bool RunningWorker::wait_for(std::string_view prefix, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Drains the pending notes, at most one queue's worth per pass, into `seen` before
        // checking for the prefix.
        for (const WorkerNote& note : link_->take_notes(k_worker_note_capacity)) seen.push_back(describe(note));
        if (saw(prefix)) return true;
        std::unique_lock lock(news_->mutex);
        // Returns false only when the deadline passes with no notes pending; otherwise the loop
        // drains again and checks again.
        if (!news_->changed.wait_until(lock, deadline, [&] { return link_->has_notes(); })) return false;
    }
}

bool RunningWorker::saw(std::string_view prefix) const {
    return std::ranges::any_of(seen, [&](const std::string& n) { return n.starts_with(prefix); });
}

bool RunningWorker::wait_until_free(std::chrono::milliseconds limit) {
    std::unique_lock lock(news_->mutex);
    // Woken by the same idle callback, it returns false if requests are still unfinished when the
    // limit passes.
    return news_->changed.wait_for(lock, limit, [&] { return unfinished_->load() == 0; });
}

std::vector<std::string> after_startup(const std::vector<WorkerNote>& notes) {
    auto all = describe(notes);
    auto status = std::find_if(notes.begin(), notes.end(),
                               [](const WorkerNote& n) { return std::holds_alternative<note::Status>(n); });
    if (status == notes.end()) return all;
    // `all` runs parallel to `notes`, so the Status note's index also skips it in the strings.
    // Without a Status note, every note is returned.
    return std::vector<std::string>(all.begin() + (status - notes.begin()) + 1, all.end());
}

}  // namespace reko::test_fetch
