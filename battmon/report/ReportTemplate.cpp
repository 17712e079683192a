/*
 * Finds memos by name across the bands of a template, so that a caller can change a text before
 * the report is rendered. Both lookups share one search.
 */
#include "report/ReportTemplate.h"

namespace bm::report {

namespace {
// The return type follows pick, so a const template yields a pointer to const.
template <typename T, typename F>
auto findMemo(T& t, const std::string& name, F&& pick) -> decltype(pick(t.data.memos[0]))
{
    // Bands are searched in this order and the first match wins; a later memo of the same name is
    // not reached.
    for (auto* band : {&t.pageHeader, &t.reportTitle, &t.columnHeader, &t.data, &t.pageFooter})
        for (auto& m : band->memos)
            if (m.name == name) return pick(m);
    return nullptr;
}
}  // namespace

Memo* ReportTemplate::memo(const std::string& name)
{
    return findMemo(*this, name, [](Memo& m) { return &m; });
}

const Memo* ReportTemplate::memo(const std::string& name) const
{
    return findMemo(*this, name, [](const Memo& m) { return &m; });
}

bool ReportTemplate::setMemoText(const std::string& name, const std::string& text)
{
    Memo* m = memo(name);
    if (!m) return false;
    m->text = text;
    return true;
}

}  // namespace bm::report
