/*
 * Stands in for the application's fetch worker in tests. Two bounded queues are made: the test
 * keeps the request receiver and the note sender, and the opposite ends are packed into a
 * FetchWorker. The spawner hands that worker to the application once. Helpers also build a small
 * catalogue and an application already linked to the test's queues. That application's first
 * trending request is drained, so each test starts with empty queues.
 */
#include "note_link.h"

#include <gtest/gtest.h>

namespace reko::test_notes {

namespace {

Channel creator(std::string id, std::string name) {
    Channel c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.handle = "@" + c.name;
    c.subscribers = 1000;
    c.avatar_url = "https://img.example/" + c.id;
    return c;
}

}  // namespace

NoteLink::NoteLink() {
    // The worker gets the sender of this queue and the test keeps its receiver, so whatever the
    // application submits can be read back with take_requests.
    auto requests = mavo::channel::bounded<FetchRequest>(k_fetch_request_capacity);
    auto notes = mavo::channel::bounded<WorkerNote>(k_worker_note_capacity);
    ends_->requests = std::move(requests.receiver);
    ends_->notes = std::move(notes.sender);
    ends_->worker.emplace(std::move(requests.sender), std::move(notes.receiver));
}

RekoApp::FetchSpawner NoteLink::spawner() {
    // The lambda captures a copy of the shared pointer, so the queue ends stay alive for as long
    // as the application holds the spawner, even past this NoteLink.
    return [ends = ends_] {
        EXPECT_TRUE(ends->worker.has_value()) << "the worker link is made only once";
        FetchWorker worker = std::move(*ends->worker);
        // Resetting after the move leaves has_value false, which is what the expectation above
        // checks on any later call.
        ends->worker.reset();
        return worker;
    };
}

// ASSERT_TRUE fails the test when try_send reports that the note was not queued.
void NoteLink::send(WorkerNote note) { ASSERT_TRUE(ends_->notes.try_send(std::move(note))); }

std::vector<FetchRequest> NoteLink::take_requests() {
    std::vector<FetchRequest> taken;
    while (auto request = ends_->requests.try_recv()) taken.push_back(std::move(*request));
    return taken;
}

Video clip(std::string id, std::string channel_id, std::string channel_name, uint32_t duration) {
    Video v;
    v.id = std::move(id);
    v.title = "Title of " + v.id;
    v.channel_id = std::move(channel_id);
    v.channel_name = std::move(channel_name);
    v.duration = duration;
    v.thumbnail_url = "https://img.example/vi/" + v.id;
    return v;
}

Catalogue small_catalogue() {
    Catalogue c = Catalogue::empty();
    c.channels = {creator("ch_a", "Alpha"), creator("ch_b", "Beta")};
    // vid_3 takes clip's default duration of 60.
    c.videos = {clip("vid_1", "ch_a", "Alpha", 120), clip("vid_2", "ch_a", "Alpha", 300),
                clip("vid_3", "ch_b", "Beta")};
    c.related_for = "vid_1";
    c.related_ids = {"vid_2"};
    return c;
}

RekoApp linked_app(NoteLink& link, Catalogue state, bool live) {
    RekoApp app = live ? RekoApp::create().start_live() : RekoApp::create();
    app = std::move(app).with_state(std::move(state)).with_fetch_spawner(link.spawner()).with_viewport(1280, 800);
    // Submitting this request is what makes the worker link, per the header; taking the requests
    // right after discards it, so tests see only the requests they cause.
    app.submit_fetch(FetchRequest::trending());
    link.take_requests();
    return app;
}

bool frame(RekoApp& app) { return app.take_structure_dirty(); }

}  // namespace reko::test_notes
