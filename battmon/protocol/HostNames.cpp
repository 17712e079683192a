/*
 * Keeps one entry per host name: its last IPv4 address, its last failure text and the id of a
 * running lookup. address() and refresh() both begin lookups through start(), whose callback later
 * fills the entry that address() and problem() read. No call waits for the name server.
 */
#include "protocol/HostNames.h"

#include <QHostAddress>
#include <QHostInfo>

#include "protocol/LinkTarget.h"

namespace bm {

// The abort keeps answers still under way from being delivered to an object that is going away.
HostNames::~HostNames()
{
    for (auto& [name, e] : names_)
        if (e.lookupId >= 0) QHostInfo::abortHostLookup(e.lookupId);
}

std::string HostNames::address(const std::string& name)
{
    // Only the call that creates the entry starts a lookup here; later calls just read what is
    // stored.
    auto [it, added] = names_.try_emplace(name);
    if (added) start(name, it->second);
    return it->second.address;
}

void HostNames::refresh(const std::string& name)
{
    auto& e = names_[name];
    // A lookup already running is left to finish, so repeated calls do not pile up.
    if (e.lookupId < 0) start(name, e);
}

std::string HostNames::problem(const std::string& name) const
{
    auto it = names_.find(name);
    if (it == names_.end()) return "host name \"" + name + "\" not looked up";
    if (it->second.lookupId >= 0 && it->second.address.empty()) return "host name \"" + name + "\" is being looked up";
    return it->second.problem;
}

void HostNames::start(const std::string& name, Entry& e)
{
    e.lookupId = QHostInfo::lookupHost(QString::fromStdString(name), this, [this, name](const QHostInfo& info) {
        auto it = names_.find(name);
        if (it == names_.end()) return;
        Entry& entry = it->second;
        entry.lookupId = -1;
        for (const QHostAddress& a : info.addresses()) {
            // The first IPv4 address in the answer wins; IPv6 ones are passed over.
            if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
            entry.address = a.toString().toStdString();
            entry.problem.clear();
            return;
        }
        // A name that stops resolving keeps its last address: stations do not move often, and
        // a passing name-server failure must not cut them off.
        entry.problem = "host name \"" + name + "\" has no IPv4 address" +
                        (info.error() != QHostInfo::NoError ? ": " + info.errorString().toStdString() : "");
    });
}

}  // namespace bm
