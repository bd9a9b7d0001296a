/*
 * Runs Firebird services-manager work through the OO API's IService. Each public ServiceManager
 * call passes a lambda to withSession, which builds a Session (attach with user, password and a
 * providers list), runs the lambda and detaches in the destructor. Info calls send one query and
 * read one tagged cluster; actions build an SPB_START buffer, start it, then drain reads
 * isc_info_svc_line replies to the end and gathers every failure into ActionFailed. Failures
 * travel as exceptions inside the lambda (FbException from ThrowStatusWrapper, or ActionFailed);
 * withSession turns them into unexpected text and, for this machine's server, tries a second
 * target once.
 */
#include "firebird/services.hpp"

#include <cstring>
#include <stdexcept>

#include "base/encoding.hpp"
#include "base/text.hpp"
#include "firebird/fb_internal.hpp"

namespace tavo::fb {

using namespace Firebird;
using detail::Status;
using detail::XpbRef;

namespace {

// A reply of 65536 bytes comes back truncated: one byte less is the largest
// buffer the services manager fills correctly.
constexpr unsigned kReplySize = 65535;



// Reply lengths and integers are little-endian: bytes 0x10 0x00 give 16, and 0x00 0x01 give 256.
unsigned readU16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Cap on failed line queries drain collects before giving up, so an error that repeats without a
// network flag cannot loop forever.
constexpr int kMaxFailureParts = 16;

// Declared ahead so that drain, inside Session, can classify the errors it catches.
bool isNetworkError(IStatus* status);

// A service action's failure, all its parts joined by line feeds.
class ActionFailed : public std::runtime_error {
public:
    // network records whether any collected part was isc_network_error; withSession reads it to
    // decide whether the fallback target may be tried.
    ActionFailed(const std::string& text, bool network) : std::runtime_error(text), network_(network) {}
    bool network() const { return network_; }

private:
    bool network_;
};

// One attachment to the services manager, alive for one withSession attempt. Every call goes
// through the throwing status wrapper, so a failure surfaces as FbException at the call that
// failed.
class Session {
public:
    // providers: the client's providers to use ("Remote", "Engine12"); the
    // default order would otherwise report the last provider's error only.
    Session(const Client& client, const ServiceParams& params, const std::string& name, const char* providers)
        : client_(client), status_(client.master()) {
        ThrowStatusWrapper* st = &status_.wrapper;
        (void)client_;
        // SPB_ATTACH builder; user and password go in only when set, so empty credentials leave
        // the choice to the client's own defaults.
        XpbRef spb(client.util()->getXpbBuilder(st, IXpbBuilder::SPB_ATTACH, nullptr, 0));
        if (!params.user.empty()) spb->insertString(st, isc_spb_user_name, params.user.c_str());
        if (!params.password.empty()) spb->insertString(st, isc_spb_password, params.password.c_str());
        // Providers is passed as a config entry so that this attachment uses only the named
        // provider, "Remote" or "Engine12", instead of the client's full list.
        spb->insertString(st, isc_spb_config, (std::string("Providers=") + providers).c_str());
        // If this throws, svc_ stays null and the destructor does nothing.
        svc_ = client.provider()->attachServiceManager(st, name.c_str(), spb->getBufferLength(st), spb->getBuffer(st));
    }
    // A destructor must not throw: a failed detach is caught and the interface is released
    // instead, so the reference is dropped either way.
    ~Session() {
        if (!svc_) return;
        try {
            svc_->detach(&status_.wrapper);
        } catch (const FbException&) {
            svc_->release();
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ThrowStatusWrapper* st() { return &status_.wrapper; }
    IService* operator->() { return svc_; }

    // One query; returns the reply buffer.
    std::vector<unsigned char> query(std::initializer_list<unsigned char> items) {
        // Fresh 65535-byte buffer for each query; no send items are passed, only the requested
        // info items.
        std::vector<unsigned char> reply(kReplySize);
        std::vector<unsigned char> receive(items);
        svc_->query(st(), 0, nullptr, static_cast<unsigned>(receive.size()), receive.data(), kReplySize, reply.data());
        return reply;
    }

    // Only submits the action; its success or failure shows later through drain.
    void start(IXpbBuilder* action) {
        svc_->start(st(), action->getBufferLength(st()), action->getBuffer(st()));
    }

    // Reads the action's output line by line to its end. A failed action
    // shows its failure while its output is read, and not always in one
    // piece: gbak reports "cannot open backup file" first and its "Exiting
    // before completion" on a later query. So reading goes on to the end and
    // every failure text is kept, in order; then ActionFailed carries them all.
    void drain(const ServiceLine& onLine) {
        std::string failure;
        bool network = false;
        int failures = 0;
        // Each pass asks for one output line: a reply whose first byte is not isc_info_svc_line,
        // or a line of length zero, ends the output.
        for (;;) {
            std::vector<unsigned char> reply;
            try {
                reply = query({isc_info_svc_line});
            } catch (const FbException& e) {
                // Failure parts are joined with line feeds in the order they arrived, so a first
                // "cannot open" and a later "Exiting" both reach the caller.
                failure += (failure.empty() ? "" : "\n") + detail::errorText(client_, e);
                network = network || isNetworkError(e.getStatus());
                // A lost connection answers every query the same way.
                if (network || ++failures >= kMaxFailureParts) break;
                continue;
            }
            const unsigned char* p = reply.data();
            // The reply starts with the item tag, a 2-byte length and then that many bytes of
            // text.
            if (*p != isc_info_svc_line) break;
            unsigned len = readU16(p + 1);
            // Zero length is the end of the action's output.
            if (len == 0) break;
            std::string line(reinterpret_cast<const char*>(p + 3), len);
            // Each line is converted with decodeText before onLine sees it; an empty onLine (as
            // from addUser) just discards the lines.
            if (onLine) onLine(decodeText(line));
        }
        // The whole output has been read before this throw, so the action has finished by the time
        // the caller sees its failure.
        if (!failure.empty()) throw ActionFailed(failure, network);
    }

private:
    const Client& client_;
    Status status_;
    IService* svc_ = nullptr;
};


// Status vectors are (argument kind, value) pairs ending in isc_arg_end; the loop steps two
// entries at a time and looks for a gds code equal to isc_network_error.
bool isNetworkError(IStatus* status) {
    const intptr_t* v = status->getErrors();
    for (; v && *v != isc_arg_end; v += 2) {
        if (*v == isc_arg_gds && v[1] == isc_network_error) return true;
    }
    return false;
}

// Only the server part counts, before any "/port", compared in lower case: "LocalHost/3050" gives
// "localhost" and matches.
bool isLocalHost(const std::string& host) {
    auto server = lowerAscii(host.substr(0, host.find('/')));
    return server == "localhost" || server == "127.0.0.1";
}

// This machine's Firebird, whichever form it takes: the local protocol tries
// the embedded engine first and then the local server through loopback (the
// engine cannot open the users database while a server holds it); the local
// host over TCP tries the server first and then the embedded engine (no
// server running). Both failures are reported.
struct Target {
    std::string name;
    const char* providers;
};

// Runs op on a services session, with the fallback described above; returns
// op's result or the failure text (both attempts' when both failed).
template <typename F>
auto withSession(const Client& client, const ServiceParams& params, F&& op) -> decltype(op(std::declval<Session&>())) {
    // Targets for each host form: empty host tries "service_mgr" through Engine12, then
    // "localhost:service_mgr" through Remote. "localhost/3050" tries "localhost/3050:service_mgr"
    // through Remote, then "service_mgr" through Engine12. Any other host gets no second target,
    // marked by the empty name.
    const auto host = trim(params.host);
    const Target first = host.empty() ? Target{"service_mgr", "Engine12"} : Target{host + ":service_mgr", "Remote"};
    const Target second = host.empty()        ? Target{"localhost:service_mgr", "Remote"}
                          : isLocalHost(host) ? Target{"service_mgr", "Engine12"}
                                              : Target{"", ""};
    // Each attempt gets its own Session, so the first attempt's attachment is detached before the
    // second one starts.
    auto attempt = [&](const Target& t) {
        Session s(client, params, t.name, t.providers);
        return op(s);
    };
    std::string firstError;
    // The ActionFailed handler must come before the std::exception handler, or its network flag
    // would never be consulted.
    try {
        return attempt(first);
    } catch (const FbException& e) {
        firstError = detail::errorText(client, e);
        // Over TCP only "nobody answers" sends us to the embedded engine: a
        // refused login must never be retried where no password is checked.
        if (second.name.empty() || (!host.empty() && !isNetworkError(e.getStatus()))) return unexpected(firstError);
    } catch (const ActionFailed& e) {
        firstError = e.what();
        if (second.name.empty() || (!host.empty() && !e.network())) return unexpected(firstError);
    } catch (const std::exception& e) {
        return unexpected(e.what());
    }
    // The second attempt's failure is returned together with the first one's, joined by a line
    // feed; ActionFailed here falls into the std::exception handler and keeps its full text.
    try {
        return attempt(second);
    } catch (const FbException& e) {
        return unexpected(firstError + "\n" + detail::errorText(client, e));
    } catch (const std::exception& e) {
        return unexpected(firstError + "\n" + e.what());
    }
}

}  // namespace

ServiceManager::ServiceManager(std::shared_ptr<Client> client, ServiceParams params)
    : client_(std::move(client)), params_(std::move(params)) {}

// Only the first target's name; the fallback used by withSession is not reflected here.
std::string ServiceManager::managerName() const {
    auto host = trim(params_.host);
    return host.empty() ? std::string("service_mgr") : host + ":service_mgr";
}

// Shared by the single-string info items: one query and the text of the first cluster, with no
// action started.
static Expected<std::string> infoString(const Client& client, const ServiceParams& params,
                                        unsigned char item) {
    return withSession(client, params, [&](Session& s) -> Expected<std::string> {
        auto reply = s.query({item});
        // Any other first byte, such as isc_info_truncated or isc_info_end, is reported as an
        // unexpected-reply error.
        if (reply[0] != item) return unexpected("resposta inesperada do gerenciador de serviços");
        unsigned len = readU16(reply.data() + 1);
        return std::string(reinterpret_cast<const char*>(reply.data() + 3), len);
    });
}

Expected<std::string> ServiceManager::serverVersion() const {
    return infoString(*client_, params_, isc_info_svc_server_version);
}

Expected<std::string> ServiceManager::installPath() const {
    return infoString(*client_, params_, isc_info_svc_get_env);
}

// Starts isc_action_svc_display_user, then reads its result with one isc_info_svc_get_users query:
// a tag, a 2-byte total length and clusters of tagged fields.
Expected<std::vector<ServerUser>> ServiceManager::listUsers() const {
    return withSession(*client_, params_, [&](Session& s) -> Expected<std::vector<ServerUser>> {
        XpbRef action(client_->util()->getXpbBuilder(s.st(), IXpbBuilder::SPB_START, nullptr, 0));
        action->insertTag(s.st(), isc_action_svc_display_user);
        s.start(action.p);
        std::vector<ServerUser> users;
        auto reply = s.query({isc_info_svc_get_users});
        const unsigned char* p = reply.data();
        const unsigned char* end = p + reply.size();
        if (*p != isc_info_svc_get_users) return users;
        unsigned total = readU16(p + 1);
        p += 3;
        // The walk stops at the declared total or at the buffer's end, whichever comes first.
        const unsigned char* stop = std::min(end, p + total);
        // Reads a 2-byte length and that many bytes, and moves q past both, so each field keeps p
        // aligned on the next tag.
        auto text = [&](const unsigned char*& q) {
            unsigned n = readU16(q);
            std::string v(reinterpret_cast<const char*>(q + 2), n);
            q += 2 + n;
            return v;
        };
        while (p < stop) {
            unsigned char tag = *p++;
            switch (tag) {
            // A user name opens a new entry; the fields after it fill that entry until the next
            // user name.
            case isc_spb_sec_username: users.push_back({}); users.back().userName = text(p); break;
            // A field before any user name is still read, so that p steps over its bytes.
            case isc_spb_sec_firstname: if (!users.empty()) users.back().firstName = text(p); else text(p); break;
            case isc_spb_sec_middlename: if (!users.empty()) users.back().middleName = text(p); else text(p); break;
            case isc_spb_sec_lastname: if (!users.empty()) users.back().lastName = text(p); else text(p); break;
            case isc_spb_sec_groupname: text(p); break;
            // Numeric ids are 4-byte values that are skipped.
            case isc_spb_sec_userid: case isc_spb_sec_groupid: p += 4; break;
            case isc_spb_sec_admin:
                if (!users.empty()) users.back().admin = readU32(p) != 0;
                p += 4;
                break;
            // A list larger than the reply buffer fails as a whole instead of returning a partial
            // list.
            case isc_info_truncated:
                return unexpected("a lista de usuários do servidor veio truncada");
            default:
                p = stop;  // isc_info_end or something we do not know: the list ends
                break;
            }
        }
        return users;
    });
}

// Drained with no line callback, only so that a refused add (an existing name, for example) comes
// back as ActionFailed.
Expected<void> ServiceManager::addUser(const ServerUser& user, const std::string& password) const {
    return withSession(*client_, params_, [&](Session& s) -> Expected<void> {
        XpbRef action(client_->util()->getXpbBuilder(s.st(), IXpbBuilder::SPB_START, nullptr, 0));
        action->insertTag(s.st(), isc_action_svc_add_user);
        action->insertString(s.st(), isc_spb_sec_username, user.userName.c_str());
        action->insertString(s.st(), isc_spb_sec_password, password.c_str());
        if (!user.firstName.empty()) action->insertString(s.st(), isc_spb_sec_firstname, user.firstName.c_str());
        if (!user.middleName.empty()) action->insertString(s.st(), isc_spb_sec_middlename, user.middleName.c_str());
        if (!user.lastName.empty()) action->insertString(s.st(), isc_spb_sec_lastname, user.lastName.c_str());
        s.start(action.p);
        s.drain({});
        return {};
    });
}

Expected<void> ServiceManager::backup(const std::string& database, const std::string& backupFile, bool verbose,
                                      const ServiceLine& onLine) const {
    return withSession(*client_, params_, [&](Session& s) -> Expected<void> {
        XpbRef action(client_->util()->getXpbBuilder(s.st(), IXpbBuilder::SPB_START, nullptr, 0));
        action->insertTag(s.st(), isc_action_svc_backup);
        action->insertString(s.st(), isc_spb_dbname, database.c_str());
        action->insertString(s.st(), isc_spb_bkp_file, backupFile.c_str());
        if (verbose) action->insertTag(s.st(), isc_spb_verbose);
        s.start(action.p);
        s.drain(onLine);
        return {};
    });
}

Expected<void> ServiceManager::restore(const std::string& backupFile, const std::string& database,
                                       const RestoreOptions& options, bool verbose, const ServiceLine& onLine) const {
    return withSession(*client_, params_, [&](Session& s) -> Expected<void> {
        XpbRef action(client_->util()->getXpbBuilder(s.st(), IXpbBuilder::SPB_START, nullptr, 0));
        action->insertTag(s.st(), isc_action_svc_restore);
        action->insertString(s.st(), isc_spb_bkp_file, backupFile.c_str());
        action->insertString(s.st(), isc_spb_dbname, database.c_str());
        // replace selects isc_spb_res_replace and otherwise isc_spb_res_create; useAllSpace adds
        // its bit, so the default options send replace plus use_all_space.
        int opts = options.replace ? isc_spb_res_replace : isc_spb_res_create;
        if (options.useAllSpace) opts |= isc_spb_res_use_all_space;
        action->insertInt(s.st(), isc_spb_options, opts);
        // A page size of zero or less is left out, so the server picks it.
        if (options.pageSize > 0) action->insertInt(s.st(), isc_spb_res_page_size, options.pageSize);
        if (verbose) action->insertTag(s.st(), isc_spb_verbose);
        s.start(action.p);
        s.drain(onLine);
        return {};
    });
}

// Shared by validate and sweep; they differ only in the option bits passed to
// isc_action_svc_repair.
static Expected<void> repair(const Client& client, const ServiceParams& params,
                             const std::string& database, int options, const ServiceLine& onLine) {
    return withSession(client, params, [&](Session& s) -> Expected<void> {
        XpbRef action(client.util()->getXpbBuilder(s.st(), IXpbBuilder::SPB_START, nullptr, 0));
        action->insertTag(s.st(), isc_action_svc_repair);
        action->insertString(s.st(), isc_spb_dbname, database.c_str());
        action->insertInt(s.st(), isc_spb_options, options);
        s.start(action.p);
        s.drain(onLine);
        return {};
    });
}

Expected<void> ServiceManager::validate(const std::string& database, const ServiceLine& onLine) const {
    return repair(*client_, params_, database, isc_spb_rpr_validate_db | isc_spb_rpr_full, onLine);
}

Expected<void> ServiceManager::sweep(const std::string& database, const ServiceLine& onLine) const {
    return repair(*client_, params_, database, isc_spb_rpr_sweep_db, onLine);
}

}  // namespace tavo::fb
