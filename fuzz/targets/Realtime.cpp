// The real-time reading chain fed by a device that says anything: every block, page and bitmap,
// the trend head and records; then the texts the window shows for what was decoded.
#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "protocol/Frames.h"
#include "protocol/uConst.h"
#include "realtime/RealtimeChain.h"
#include "realtime/RealtimeText.h"

namespace {
constexpr int kTypes[] = {0, 1, 2, 3, 5, 6, 10};
}

BATTMON_FUZZ_TARGET(Realtime)
{
    using namespace bm;
    bmfuzz::Quiet();
    bmfuzz::FuzzInput in(data, size);
    const int type = kTypes[in.pick(7)];
    const auto profile = profileOf(type);
    if (!profile) return 0;
    const int cells = in.word() % 600, tiebars = in.word() % 600, temps = in.word() % 600,
              rcaps = in.word() % 600;
    RealtimeChain chain(*profile, type, realtimeCountsFor(type, cells, tiebars, temps, rcaps, *profile));
    ChainRequest request = chain.start();
    int steps = 0;
    while (!in.empty() && ++steps < 5000) {
        if (request.count < 1 || request.count > 125 || request.addr < 0 || request.addr > 0xFFFF)
            bmfuzz::finding();
        std::string tag = request.tag;
        if (in.byte() == 0xFF) tag = in.text(24);
        const auto words = in.words(static_cast<std::size_t>(request.count));
        chain.replyArrived();
        const ChainStep step = chain.onReply(tag, words);
        if (step.outcome == ChainOutcome::Ignored) continue;
        if (step.outcome != ChainOutcome::Next) break;
        request = step.request;
    }
    const RealtimeReading& r = chain.reading();
    voltageTimeText(r);
    resistanceTimeText(r);
    groupRowTexts(r);
    return 0;
}
