/*
 * Labels a chart axis at computed tick values and rebuilds the labels only when the scale has
 * changed. A new axis starts on the empty scale, 0 to 1. Widening a step only reads the axis's
 * font, so the result must be passed to the scale setter to take effect.
 */
#include "platform/ChartAxis.h"

#include <QFontMetricsF>
#include <algorithm>

#include "platform/AxisTicks.h"

namespace bm {

QCategoryAxis* newValueAxis(QObject* parent)
{
    auto* a = new QCategoryAxis(parent);
    a->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    setAxisScale(a, 0, 0, 0, 0, 0);
    return a;
}

void setAxisScale(QCategoryAxis* axis, double min, double max, double anchor, double step, int decimals)
{
    if (!(max > min)) {
        min = anchor = 0;
        max = step = 1;
    }
    const std::vector<AxisTick> ticks = axisTicks(min, max, anchor, step, decimals);
    // The same scale again (the charts fit their labels on every layout): nothing changes, and
    // nothing lays the chart out once more.
    const QStringList shown = axis->categoriesLabels();
    bool same = axis->min() == min && axis->max() == max && axis->startValue() == min &&
                shown.size() == static_cast<qsizetype>(ticks.size());
    for (qsizetype i = 0; same && i < shown.size(); ++i) {
        const AxisTick& t = ticks[static_cast<std::size_t>(i)];
        same = shown[i] == QString::fromStdString(t.text) && axis->endValue(shown[i]) == t.value;
    }
    if (same) return;
    // Old labels go first, because the axis refuses a label text it already has.
    for (const QString& label : shown) axis->remove(label);
    axis->setRange(min, max);
    axis->setStartValue(min);
    for (const AxisTick& t : ticks) axis->append(QString::fromStdString(t.text), t.value);
}

double fittedStep(const QCategoryAxis* axis, double min, double max, double step, int decimals, double length,
                  Qt::Orientation o)
{
    const double span = max - min;
    if (!(span > 0) || !(step > 0) || length < 2) return step;
    const QFontMetricsF fm(axis->labelsFont());
    const double widest = std::max(fm.horizontalAdvance(QString::fromStdString(axisLabelText(max, decimals))),
                                   fm.horizontalAdvance(QString::fromStdString(axisLabelText(min, decimals))));
    const double share = (o == Qt::Vertical ? fm.height() : widest) + 9;
    // n steps make n + 1 labels and n + 2 shares, hence the 2 taken off; the minimum of 1 lets the
    // loop end. With length 200 and share 25, room is 6: a span of 100 has 20 steps at 5, 10 at
    // 10, and 4 at 25, which fits.
    const double room = std::max(1.0, length / share - 2);
    static constexpr double kFactors[] = {2, 2.5, 2};
    for (int i = 0; span / step > room; ++i) step *= kFactors[i % 3];
    return step;
}

}  // namespace bm
