#include "tests/support/media/media_fixtures.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <httplib.h>

#include "platform/base/fnv.h"
#include "platform/sys/bounded_command.h"
#include "tests/support/temp_dir.h"

namespace media_test {
namespace {

// `description` is a launch line with @OUT@ where the file sink goes. The clip is made by
// gst-launch-1.0, a process of its own, so that nothing starts GStreamer in a test's process
// before the engine under test does.
std::string encode(std::string description) {
    reko::test_support::TempDir dir;
    const std::string path = (dir.path() / "clip.webm").string();
    description.replace(description.find("@OUT@"), 5, "filesink location=" + path);
    std::vector<std::string> args = {"-q"};
    std::istringstream words(description);
    for (std::string word; words >> word;) args.push_back(word);
    auto ran = bounded_command::run("gst-launch-1.0", args, {std::chrono::seconds(60), 64 * 1024});
    if (!ran) throw std::runtime_error("could not run gst-launch-1.0: " + ran.error());
    if (!ran->success())
        throw std::runtime_error("the encoder did not finish (" + ran->failure_text() + "): " + ran->stderr_bytes);

    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

const std::string& moving_clip() {
    static const std::string clip = encode(
        "videotestsrc num-buffers=90 pattern=ball ! video/x-raw,width=160,height=120,framerate=30/1 "
        "! vp8enc deadline=1 keyframe-max-dist=15 ! queue ! webmmux name=mux ! @OUT@ "
        "audiotestsrc num-buffers=90 samplesperbuffer=1470 ! audio/x-raw,rate=44100,channels=1 "
        "! audioconvert ! vorbisenc ! queue ! mux.");
    return clip;
}

const std::string& red_clip() {
    static const std::string clip = encode(
        "videotestsrc num-buffers=30 pattern=solid-color foreground-color=0xffff0000 "
        "! video/x-raw,width=64,height=48,framerate=30/1 ! vp8enc deadline=1 ! webmmux ! @OUT@");
    return clip;
}

ClipServer::ClipServer(std::map<std::string, std::string> bodies)
    : bodies_(std::move(bodies)), server_(std::make_unique<httplib::Server>()) {
    for (const auto& [path, body] : bodies_) {
        const std::string* content = &body;
        server_->Get(path, [content](const httplib::Request&, httplib::Response& res) {
            res.set_content(*content, "video/webm");
        });
    }
    // Each answer closes its connection, so stopping never waits out an idle keep-alive.
    server_->set_keep_alive_max_count(1);
    // The socket listens from here on; connections wait in its backlog until the loop runs.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

ClipServer::~ClipServer() {
    server_->stop();
    thread_.join();
}

std::string ClipServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool Watch::until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (auto& e : engine.poll()) events.push_back(std::move(e));
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Watch::saw_state(media::engine::PlaybackState state) const {
    for (const auto& e : events) {
        auto* changed = std::get_if<media::engine::event::StateChanged>(&e);
        if (changed && changed->state == state) return true;
    }
    return false;
}

const media::engine::event::Error* Watch::first_error() const { return first<media::engine::event::Error>(); }

uint64_t checksum(const media::engine::Frame& frame) {
    // The fourth byte of each pixel is undefined; only the colour bytes are compared.
    mavo::Fnv1a64 hash;
    for (uint32_t y = 0; y < frame.height; ++y) {
        const uint8_t* row = frame.pixels.get() + size_t(y) * frame.stride;
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = row + x * 4;
            if (media::engine::k_frame_is_bgrx)
                hash.add(std::string_view(reinterpret_cast<const char*>(p), 3));
            else
                hash.add(std::string_view(reinterpret_cast<const char*>(p + 1), 3));
        }
    }
    return hash.value();
}

media::engine::MediaEngine quiet_engine() {
    return media::engine::MediaEngine::create({.audio = media::engine::AudioOutput::Discard});
}

}  // namespace media_test
