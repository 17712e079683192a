#pragma once
// A chart's value axis labelled by AxisTicks: a QCategoryAxis with each label on its value, so
// the texts are ours (no "-0") while the axis maps values as a QValueAxis does.
#include <QCategoryAxis>

namespace bm {

QCategoryAxis* newValueAxis(QObject* parent = nullptr);

// The range [min, max] with ticks from `anchor` every `step`. An empty range (nothing drawn yet,
// or every value zero) shows 0 to 1 instead, labelled at both ends.
void setAxisScale(QCategoryAxis* axis, double min, double max, double anchor, double step, int decimals);

// `step`, widened (× 2, 2.5, 2, ...) until every label has room: Qt Charts gives each label of a
// category axis its share of the axis (one share more than there are labels) less 4 pixels either
// side, and cuts what does not fit to "…". `length` is the plot's height for a vertical axis, its
// width for a horizontal one; under 2 pixels (not laid out yet) the step stays as given.
double fittedStep(const QCategoryAxis* axis, double min, double max, double step, int decimals, double length,
                  Qt::Orientation o);

}  // namespace bm
