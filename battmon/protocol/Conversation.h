#pragma once
// What a window's conversation with a control unit does, without any I/O: it is told every action
// of the exchange cycle and answers with steps, in the order they must be carried out. A
// ConversationRunner carries them out on an ExchangeDriver; a test can carry them out on a fake.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/ExchangeEngine.h"
#include "protocol/ExchangeOptions.h"
#include "protocol/LogAddressing.h"

namespace bm {

namespace step {
struct Send { std::string request; std::string tag; std::optional<int> delayMs; };  // the next request
struct End { bool stopComm = true; };  // nothing more is sent; stopComm: the serial port closes a second later
struct StopLink {};                    // everything stops and the link closes
struct Notify { Notice notice; };      // a message box
struct CommLog { std::string text; };  // a comm-log line, written only while that log is on
struct Progress {};                    // what the owner shows of the conversation changed
struct Event { int code; };            // something became known; what the code means is the conversation's
struct Finished { int result; };       // the conversation is over
}  // namespace step

using Step = std::variant<step::Send, step::End, step::StopLink, step::Notify, step::CommLog, step::Progress,
                          step::Event, step::Finished>;
using Steps = std::vector<Step>;

// One line per step ("Send LogStartAddr", "Finished 2"), for tests and traces.
std::string describe(const Step& s);
// What a walk had to say, as steps: comm-log lines and boxes in their order.
Steps stepsOf(const AddrRemarks& said);

// The progress window of a conversation: `done` replies of `total` expected.
struct ConversationProgress {
    int total = 0;
    int done = 0;
    bool visible = false;
    bool operator==(const ConversationProgress&) const = default;
};

class Conversation {
public:
    virtual ~Conversation() = default;
    // Every action of the cycle, after the driver has done its part of it.
    virtual Steps onAction(const Action& a) = 0;
    // The box shown in place of one the cycle asks for; none: no box.
    virtual std::optional<Notice> noticeFor(const Notice& n) const { return n; }
    virtual ConversationProgress progress() const { return {}; }
};

}  // namespace bm
