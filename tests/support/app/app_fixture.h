#pragma once
// An application object for tests: built on a small catalogue with its history in memory, its
// fetch worker replaced by queues the test holds (nothing reaches a network), and the user's
// directories moved into a private temporary folder for the whole test program.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/reko_app.h"
#include "fetch/fetch_worker.h"
#include "platform/base/channel.h"
#include "platform/doc/document.h"

namespace reko::test_app {

// Two creators, three videos (one with a skippable sponsor segment from 12.5 s to 30 s and
// "Up next" after it), one playlist; subscribed to the first creator.
Catalogue small_catalogue();

// Stands in for the fetch worker: the requests the app submitted, and notes the test sends.
class FakeFetch {
public:
    RekoApp::FetchSpawner spawner();
    // Every request submitted so far, in order.
    std::vector<FetchRequest> take_requests();
    bool spawned() const { return *spawned_; }
    // As the worker does: a note for the app, and the end of every request taken so far.
    void send(WorkerNote note);
    void finish_requests() {
        while (unfinished_->load() > 0) unfinished_->finish();
    }

private:
    struct Ends {
        mavo::channel::Receiver<FetchRequest> requests;
        mavo::channel::Sender<WorkerNote> notes;
    };
    std::shared_ptr<Ends> ends_ = std::make_shared<Ends>();
    std::shared_ptr<bool> spawned_ = std::make_shared<bool>(false);
    UnfinishedRequests unfinished_ = std::make_shared<UnfinishedRequestCount>();
};

// Stands in for the device-sync worker: the commands the app sent, and updates the test sends.
struct FakeDevices {
    FakeDevices();
    // Every command sent so far, in order.
    std::vector<SyncCommand> take_commands();

    mavo::channel::Receiver<SyncCommand> received;
    mavo::channel::Sender<SyncUpdate> send;
    // The application's end, until the test hands it over.
    std::optional<DeviceSyncHandle> handle;
};

RekoApp make_app(FakeFetch& fetch, Catalogue state = small_catalogue(), double width = 1280, double height = 800);
// The same gone live: it asks the fetch worker for pages and streams.
RekoApp make_live_app(FakeFetch& fetch, Catalogue state = small_catalogue());

// The real fetch worker's settings with every service on a closed loopback port, so whatever a
// test does not serve itself fails at once and nothing leaves the machine.
FetchWorkerSetup closed_services_setup();
// A live window at 1280 × 800 on the real fetch worker with these settings, playing through the
// synthesized media engine.
RekoApp live_app(FetchWorkerSetup setup);

// One event through the application, as the frame loop delivers it.
void send(RekoApp& app, mavo::doc::Document& doc, const mavo_ui::widget::Event& event,
          mavo_ui::widget::Modifiers modifiers = {}, double scale = 1.0, bool* consumed = nullptr);
// Pushes the intents and lets one event pass so the application handles them.
void run_intents(RekoApp& app, mavo::doc::Document& doc, std::vector<Intent> intents);

// Runs the application's frame steps (sync, then the structure question that takes the worker's
// notes) until the condition holds or the patience runs out: false then.
bool frames_until(RekoApp& app, mavo::doc::Document& doc, std::chrono::milliseconds patience,
                  const std::function<bool(const RekoApp&)>& condition);

mavo_ui::widget::Event key(mavo_ui::widget::NamedKey named);
mavo_ui::widget::Event text_key(std::string text);

}  // namespace reko::test_app
