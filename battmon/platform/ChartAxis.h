#pragma once
// A chart's value axis labelled by AxisTicks: a QCategoryAxis with each label on its value, so
// the texts are ours (no "-0") while the axis maps values as a QValueAxis does.
#include <QCategoryAxis>

namespace bm {

QCategoryAxis* NewValueAxis(QObject* parent = nullptr);

// The range [min, max] with ticks from `anchor` every `step`. An empty range (nothing drawn yet,
// or every value zero) shows 0 to 1 instead, labelled at both ends.
void SetAxisScale(QCategoryAxis* axis, double min, double max, double anchor, double step, int decimals);

}  // namespace bm
