#pragma once
// For targets whose parsers show messages (a bad log address, a walk that stops).
#include <optional>
#include <string>

#include "platform/Dialogs.h"

namespace bmfuzz {

// Messages a parser shows go nowhere: the fuzzer would drown in them.
class QuietDialogs final : public bm::Dialogs {
public:
    bm::DlgResult message(const std::string&, const std::string&, bm::DlgIcon, bm::DlgButtons) override
    {
        return bm::DlgResult::Cancel;
    }
    std::optional<std::string> input(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
};

inline void Quiet()
{
    static QuietDialogs quiet;
    bm::setDialogs(&quiet);
}

}  // namespace bmfuzz
