#pragma once
// Helpers shared by the layer's .cpp files.
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "firebird/client.hpp"
#include "firebird/fb_api.hpp"

namespace tavo::fb::detail {

Expected<std::string> toWireText(std::string_view utf8, bool win1252);
std::string fromWireText(std::string_view bytes, bool win1252);
std::string errorText(const Client& client, const Firebird::FbException& e);

// An IStatus wrapped so that failures throw FbException; disposed on scope exit.
struct Status {
    explicit Status(Firebird::IMaster* master) : wrapper(master->getStatus()) {}
    ~Status() { wrapper.dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper wrapper;
};

// Owns a parameter-block builder (disposed, not released).
struct XpbRef {
    Firebird::IXpbBuilder* p;
    explicit XpbRef(Firebird::IXpbBuilder* x) : p(x) {}
    ~XpbRef() { p->dispose(); }
    XpbRef(const XpbRef&) = delete;
    XpbRef& operator=(const XpbRef&) = delete;
    Firebird::IXpbBuilder* operator->() const { return p; }
    Firebird::IXpbBuilder* get() const { return p; }
};

}  // namespace tavo::fb::detail
