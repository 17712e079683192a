#include "protocol/ConversationRunner.h"

#include "platform/OperationLogs.h"

namespace bm {

ConversationRunner::ConversationRunner(ExchangeDriver& driver, Conversation& conversation, QObject* parent)
    : QObject(parent), driver_(driver), conversation_(conversation)
{
    driver_.onAction = [this](const Action& a) { handle(a); };
    driver_.noticeFor = [this](const Notice& n) { return conversation_.noticeFor(n); };
}

ConversationRunner::~ConversationRunner()
{
    driver_.onAction = nullptr;
    driver_.noticeFor = nullptr;
}

void ConversationRunner::handle(const Action& a)
{
    emit acted(a);
    carryOut(conversation_.onAction(a));
}

void ConversationRunner::carryOut(const Steps& steps)
{
    for (const Step& s : steps) {
        if (auto* send = std::get_if<step::Send>(&s))
            driver_.start(send->request, send->tag, send->delayMs);
        else if (auto* end = std::get_if<step::End>(&s))
            driver_.end(end->stopComm);
        else if (std::holds_alternative<step::StopLink>(s))
            driver_.close();
        else if (auto* n = std::get_if<step::Notify>(&s))
            showNotice(n->notice);
        else if (auto* line = std::get_if<step::CommLog>(&s)) {
            if (commLogEnabled()) WriteCommLog(line->text);
        } else if (std::holds_alternative<step::Progress>(s))
            emit progressed(conversation_.progress());
        else if (auto* e = std::get_if<step::Event>(&s))
            emit event(e->code);
        else if (auto* f = std::get_if<step::Finished>(&s))
            emit finished(f->result);
    }
}

}  // namespace bm
