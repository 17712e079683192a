#pragma once
// The two pages of the capacity-record window: which page shows, the caption and state of
// "下一页"/"上一页", print and export, and each page's selected sample.
#include <array>
#include <cstdint>
#include <string>

namespace bm {

class CapPages {
public:
    enum class Press {
        None,        // only the shown page changes
        ReadSecond,  // the first "下一页": read the second big record now
    };

    // The first page has been read; bigRecords is the log head's count.
    void firstShown(std::uint16_t bigRecords);
    void secondShown();
    // "下一页" / "上一页".
    Press pressNextPage();

    int shownPage() const { return shown_; }
    std::string nextPageCaption() const;  // "下一页" on the first page, "上一页" on the second
    bool nextPageEnabled() const { return nextEnabled_; }
    // Print and export offer what the shown page holds, once it has been read.
    bool printEnabled() const { return ready_[static_cast<std::size_t>(shown_)]; }

    // The sample picked in the shown page's sample list (from 0); each page keeps its own.
    void selectSample(int row);
    int selectedSample(int page) const { return selected_[page == 1 ? 1 : 0]; }

private:
    int shown_ = 0;
    bool nextEnabled_ = false;
    bool secondAsked_ = false;
    std::array<bool, 2> ready_{false, false};
    std::array<int, 2> selected_{0, 0};
};

}  // namespace bm
