#include "records/NegativeZero.h"

#include <QJsonArray>

namespace bm {

namespace {
const QLatin1String kList("negative_zero");
}

void NoteNegativeZero(QJsonObject& o, const QString& pointer)
{
    QJsonArray list = o.value(kList).toArray();
    list.append(pointer);
    o.insert(kList, list);
}

bool IsNegativeZero(const QJsonObject& o, const QString& pointer)
{
    return o.value(kList).toArray().contains(pointer);
}

}  // namespace bm
