#pragma once
// Whether the machine is online, asked before every fetch. Behind an interface
// so tests decide the answer (the real network of a test machine is not theirs).
#include <memory>

namespace tavo {

class Connectivity {
public:
    virtual ~Connectivity() = default;
    // True when an interface other than loopback is up with an address, or a
    // default route exists.
    virtual bool conectadoInternet() const = 0;
};

// The host's own answer, from its interfaces and routing tables.
std::unique_ptr<Connectivity> systemConnectivity();

// A fixed answer, for tests.
class FixedConnectivity final : public Connectivity {
public:
    explicit FixedConnectivity(bool online) : online_(online) {}
    bool conectadoInternet() const override { return online_; }
    void set(bool online) { online_ = online; }

private:
    bool online_;
};

}  // namespace tavo
