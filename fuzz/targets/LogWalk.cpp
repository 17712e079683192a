// A log walk fed by a device that says anything: the head (start address, record count) and
// every record reply. Every request it asks for must still be a frame one can build.
#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "protocol/LogAddressing.h"
#include "protocol/LogWalk.h"
#include "protocol/uConst.h"

namespace {
constexpr int kTypes[] = {0, 1, 2, 3, 5, 6, 10};
constexpr bm::LogKind kKinds[] = {bm::LogKind::Vol,  bm::LogKind::Rst,   bm::LogKind::GroupVI,
                                  bm::LogKind::Tmpr, bm::LogKind::Inter, bm::LogKind::Month,
                                  bm::LogKind::Event, bm::LogKind::Alarm};

void checkBuildable(const bm::LogRequest& r)
{
    if (r.count < 1 || r.count > bm::kMaxReadCount || r.addr < 0 || r.addr > 0xFFFF) bmfuzz::finding();
    bm::readRequest(1, 1, r.addr, r.count);
}
}  // namespace

BATTMON_FUZZ_TARGET(LogWalk)
{
    using namespace bm;
    bmfuzz::Quiet();
    bmfuzz::FuzzInput in(data, size);
    const int type = kTypes[in.pick(7)];
    const LogKind kind = kKinds[in.pick(8)];
    const auto profile = profileOf(type);
    if (!profile || !hasLog(*profile, kind)) return 0;
    std::optional<std::int32_t> points;
    if (isCellTypeLog(kind)) points = pointsRead(kind, type, in.word() % 400);

    LogWalk walk(logAreaOf(*profile, kind), points);
    LogRequest request = walk.headRequest();
    checkBuildable(request);
    while (!in.empty()) {
        // Now and then a reply under another tag than the pending one.
        std::string tag = request.tag;
        if (in.byte() == 0xFF) tag = in.text(16);
        const auto words = in.words(static_cast<std::size_t>(request.count));
        const WalkStep step = walk.onReply(tag, words);
        if (step.outcome == WalkOutcome::Ignored) continue;
        if (step.outcome != WalkOutcome::Next) break;
        request = step.request;
        checkBuildable(request);
    }
    for (const auto& row : walk.RecWords)
        if (static_cast<std::int32_t>(row.size()) != walk.recordWidth()) bmfuzz::finding();
    return 0;
}
