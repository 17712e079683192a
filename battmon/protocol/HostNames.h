#pragma once
// Host names of stations resolved without waiting: a lookup runs in the background and its
// answer serves every later send until the next lookup of that name replaces it.
#include <QObject>
#include <map>
#include <string>

namespace bm {

class HostNames : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HostNames() override;

    // The IPv4 address the name resolved to, "" while none is known (a lookup is then started
    // unless one is under way).
    std::string address(const std::string& name);
    // Starts a fresh lookup of the name; the old answer serves until the new one arrives.
    void refresh(const std::string& name);
    // Why the name has no address, for the link's error text.
    std::string problem(const std::string& name) const;

private:
    struct Entry {
        std::string address;
        std::string problem;
        int lookupId = -1;  // under way
    };
    void start(const std::string& name, Entry& e);

    std::map<std::string, Entry> names_;
};

}  // namespace bm
