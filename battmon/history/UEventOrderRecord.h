#pragma once
// "事件顺序记录": the event log, its texts from the family's event table.
#include "history/RecordListWindow.h"

namespace bm {

class TfrmEventOrder : public TRecordListWindow {
    Q_OBJECT
public:
    TfrmEventOrder(const TBatGroupRecord& group, std::unique_ptr<DeviceLink> link = {}, QWidget* parent = nullptr);
    // The text table of the group's family, chosen when the window is made.
    const EventTextTable& texts() const { return texts_; }

protected:
    std::vector<std::string> columnTitles() const override { return eventGridTitles(); }
    report::ReportTable rowTexts(const LogRows& rows) const override;

private:
    const EventTextTable& texts_;
};

}  // namespace bm
