#pragma once
// A string grid in the manner of the real-time window: fixed first row and column drawn as
// cells, titles and values painted as a GridModel says once its draw handler is attached.
#include <QTableWidget>

#include "MonitorGrids.h"

namespace bm {

class MonitorGridView : public QTableWidget {
    Q_OBJECT
public:
    explicit MonitorGridView(QWidget* parent = nullptr);

    void display(const GridModel& model);
    const GridModel& model() const { return model_; }

private:
    GridModel model_;
};

}  // namespace bm
