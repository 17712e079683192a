/*
 * Renders conversation steps as trace lines and turns address remarks into steps, keeping their
 * order.
 */
#include "protocol/Conversation.h"

namespace bm {

std::string describe(const Step& s)
{
    // The delay shows whenever one is set, even 0: "Send LogStartAddr +250".
    if (auto* x = std::get_if<step::Send>(&s))
        return "Send " + x->tag + (x->delayMs ? " +" + std::to_string(*x->delayMs) : std::string());
    if (auto* x = std::get_if<step::End>(&s)) return x->stopComm ? "End" : "End keep serial";
    if (std::holds_alternative<step::StopLink>(s)) return "StopLink";
    if (auto* x = std::get_if<step::Notify>(&s)) return "Notify " + x->notice.caption + "|" + x->notice.text;
    if (auto* x = std::get_if<step::CommLog>(&s)) return "CommLog" + x->text;
    if (std::holds_alternative<step::Progress>(s)) return "Progress";
    if (auto* x = std::get_if<step::Event>(&s)) return "Event " + std::to_string(x->code);
    // Whatever is left must be Finished; std::get throws for any other alternative, so a new step
    // type needs its branch above.
    return "Finished " + std::to_string(std::get<step::Finished>(s).result);
}

Steps stepsOf(const AddrRemarks& said)
{
    Steps out;
    for (const AddrRemark& r : said) {
        if (auto* line = std::get_if<std::string>(&r))
            out.push_back(step::CommLog{*line});
        else
            out.push_back(step::Notify{std::get<Notice>(r)});
    }
    return out;
}

}  // namespace bm
