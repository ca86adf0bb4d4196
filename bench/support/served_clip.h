#pragma once
// A clip encoded with GStreamer into a file and served from a loopback HTTP server, for the
// benchmarks that play one through the program. Including targets link GStreamer and cpp-httplib.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gst/gst.h>
#include <httplib.h>

namespace bench {

// Runs the launch line `pipeline` followed by a file sink writing `path`; the error text when it
// cannot. GStreamer must have been initialised.
inline std::optional<std::string> encode_clip(const std::string& pipeline, const std::filesystem::path& path) {
    const std::string description = pipeline + " ! filesink location=\"" + path.string() + "\"";
    GError* error = nullptr;
    GstElement* encoder = gst_parse_launch(description.c_str(), &error);
    if (!encoder) {
        std::string text = error ? error->message : "the encoding pipeline could not be built";
        g_clear_error(&error);
        return text;
    }
    gst_element_set_state(encoder, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(encoder);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    std::optional<std::string> failure;
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        failure = e ? e->message : "encoding failed";
        g_clear_error(&e);
    }
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(encoder, GST_STATE_NULL);
    gst_object_unref(encoder);
    return failure;
}

// The file's bytes at http://127.0.0.1:<port>/<name> while the object lives.
class ServedFile {
public:
    ServedFile(const std::filesystem::path& file, const std::string& type) : name_(file.filename().string()) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        body_ = all.str();
        server_.Get("/" + name_,
                    [this, type](const httplib::Request&, httplib::Response& res) { res.set_content(body_, type); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        serving_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ServedFile() {
        server_.stop();
        serving_.join();
    }
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name_; }
    size_t size() const { return body_.size(); }

private:
    std::string name_;
    std::string body_;
    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
};

}  // namespace bench
