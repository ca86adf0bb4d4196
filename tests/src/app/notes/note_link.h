#pragma once
// An application object whose fetch worker is replaced by queues the test holds: the test sends
// the notes a worker would, and reads the requests the application made.

#include <memory>
#include <vector>

#include "app/reko_app.h"
#include "fetch/fetch_worker.h"
#include "platform/base/channel.h"
#include "platform/doc/document.h"

namespace reko::test_notes {

class NoteLink {
public:
    NoteLink();
    RekoApp::FetchSpawner spawner();
    void send(WorkerNote note);
    std::vector<FetchRequest> take_requests();

private:
    struct Ends {
        mavo::channel::Receiver<FetchRequest> requests;
        mavo::channel::Sender<WorkerNote> notes;
        std::optional<FetchWorker> worker;
    };
    std::shared_ptr<Ends> ends_ = std::make_shared<Ends>();
};

// Two creators with avatars, three videos; vid_1 has "Up next" vid_2 after it.
Catalogue small_catalogue();
Video clip(std::string id, std::string channel_id, std::string channel_name, uint32_t duration = 60);

// The application with its worker link already made (and the request that made it taken).
RekoApp linked_app(NoteLink& link, Catalogue state = small_catalogue(), bool live = false);

// One frame's note step, as the toolkit runs it: true when the page must be rebuilt.
bool frame(RekoApp& app);

}  // namespace reko::test_notes
