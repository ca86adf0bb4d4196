#pragma once
// A stand-in for the desktop portal's Secret interface on a test's private session bus: it owns
// the portal's well-known name, writes the material it was given into the caller's pipe and
// answers on the request object, or misbehaves in one of the ways a real portal can.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace reko::test_support {

class SecretPortalService {
public:
    enum class Behaviour {
        Answer,  // writes the material, closes the pipe, answers 0
        Refuse,  // closes the pipe, answers 2
        Cancel,  // closes the pipe, answers 1
        Silent,  // keeps the pipe open and never answers
        Flood,   // writes 128 KiB, then answers 0
    };

    SecretPortalService(std::string bus_address, std::vector<uint8_t> material,
                        Behaviour behaviour = Behaviour::Answer);
    ~SecretPortalService();
    SecretPortalService(const SecretPortalService&) = delete;
    SecretPortalService& operator=(const SecretPortalService&) = delete;

    // The name is owned and calls are answered.
    bool ready() const { return ready_; }
    int calls() const { return calls_; }

private:
    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    void retrieve(const gchar* sender, GVariant* parameters, GDBusMethodInvocation* invocation);
    void run();

    std::string address_;
    std::vector<uint8_t> material_;
    Behaviour behaviour_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::vector<int> held_fds_;
    std::vector<std::thread> writers_;
    std::atomic<bool> ready_ = false;
    std::atomic<int> calls_ = 0;
    std::thread thread_;
};

}  // namespace reko::test_support
