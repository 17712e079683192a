#pragma once
// The alarm journal window ("告警日志"): the journal filtered by date range, station, group,
// kind, state and acknowledgement; raised alarms nobody acknowledged first, in red; how often
// each station had each kind over the range; acknowledgement of the selected rows or of their
// group by the logged-in user with a note; print and export.
//
// It reads the file on the UI thread (a filtered page of an indexed table, which WAL never
// makes wait for a writer) and hands acknowledgements to whoever writes the journal.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "journal/AlarmJournal.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace bm::journal {

class TfrmAlarmJournal : public QDialog {
    Q_OBJECT
public:
    // `ack(ids, group, note)`: acknowledge `ids`, or with `group` set every waiting row of
    // that (TS_ID, BatGroupID); the window is refreshed by the caller when it is done.
    using Acknowledge =
        std::function<void(const std::vector<std::int64_t>& ids, std::optional<std::pair<int, int>> group,
                           const std::string& note)>;
    TfrmAlarmJournal(std::filesystem::path file, Acknowledge ack, QWidget* parent = nullptr);

    // Reads the journal again with the filter as set.
    void btnQueryClick();
    void btnAckClick();
    void btnAckGroupClick();
    void btnPrintClick();
    void btnExportClick();

    JournalFilter filter() const;
    const std::vector<JournalRow>& rows() const { return rows_; }
    const std::vector<JournalCount>& counts() const { return counts_; }

    QDateEdit* dtpFrom;
    QDateEdit* dtpTo;
    QComboBox* cbStation;
    QComboBox* cbGroup;
    QComboBox* cbKind;
    QComboBox* cbState;
    QComboBox* cbAck;
    QPushButton* btnQuery;
    QTableWidget* sgJournal;
    QTableWidget* sgCounts;
    QLineEdit* edtNote;
    QPushButton* btnAck;
    QPushButton* btnAckGroup;
    QPushButton* btnPrint;
    QPushButton* btnExport;
    QLabel* lblStatus;

private:
    void fillStations();
    void showRows();
    std::string rangeText() const;
    std::vector<std::int64_t> selectedWaiting() const;
    std::set<std::int64_t> selectedIds() const;
    std::optional<std::int64_t> currentId() const;
    // Selects the rows of these journal ids wherever they are now, and makes `current` current.
    void reselect(const std::set<std::int64_t>& ids, std::optional<std::int64_t> current);

    std::filesystem::path file_;
    Acknowledge ack_;
    AlarmJournal journal_;
    std::vector<JournalRow> rows_;
    std::vector<JournalCount> counts_;
};

}  // namespace bm::journal
