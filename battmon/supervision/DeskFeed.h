#pragma once
// What a desk battmon takes instead of asking the stations itself: the group states that pollers
// publish, as the broker holds them. The main window runs its sweeps on them
// (SweepRunner::usePublished), so the grid, the lists, the tone, the alarm texts and the journal
// follow the same rules as for a sweep of its own.
#include <QObject>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "supervision/AlarmSweep.h"

namespace bm {

class DeskFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The state to take for a group now; none when it was never published or is no longer
    // current (its poller went offline, or nothing came for it within the bound).
    virtual std::optional<PublishedState> stateOf(int tsId, int groupId) const = 0;
    // The retained states have had their time to arrive, or the broker could not be reached in
    // the time given. A sweep before that would find every group not linked and journal it so.
    virtual bool settled() const = 0;
    // The groups of the registry (TS_ID, BatGroupID) at each load: states of other groups need
    // not be kept.
    virtual void setRegistry(const std::vector<std::pair<int, int>>& groups) { (void)groups; }

signals:
    // States arrived or went stale: worth a sweep.
    void changed();
    // settled() has just become true.
    void settledNow();
    // The link to the broker, for the status bar.
    void status(const QString& text);
};

}  // namespace bm
