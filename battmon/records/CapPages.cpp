/*
 * Tracks which of the two pages shows and asks for the second page's data only on the press that
 * first opens it.
 */
#include "records/CapPages.h"

#include "records/CapText.h"

namespace bm {

void CapPages::firstShown(std::uint16_t bigRecords)
{
    ready_[0] = true;
    selected_[0] = 0;
    nextEnabled_ = bigRecords > 1;
}

void CapPages::secondShown()
{
    ready_[1] = true;
    selected_[1] = 0;
}

CapPages::Press CapPages::pressNextPage()
{
    if (!nextEnabled_) return Press::None;
    if (shown_ == 1) {
        shown_ = 0;
        return Press::None;
    }
    shown_ = 1;
    // Without this check, each return to the second page would ask for its read again.
    if (secondAsked_) return Press::None;
    secondAsked_ = true;
    return Press::ReadSecond;
}

std::string CapPages::nextPageCaption() const { return shown_ == 0 ? kNextPageCaption : kPriorPageCaption; }

void CapPages::selectSample(int row)
{
    if (row >= 0) selected_[static_cast<std::size_t>(shown_)] = row;
}

}  // namespace bm
