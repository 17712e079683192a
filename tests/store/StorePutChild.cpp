// Puts record sets into a store in a loop until killed, for the kill test, or SETS sets and
// ends (another program that reads and writes the file a moment). Set i holds SETSIZE records
// of station 1, group 1 with distinct times; each record names its set. After each committed
// set it prints "committed <i>".
//   store_put_child FILE FIRSTSET SETSIZE [SETS]
#include <QCoreApplication>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>

#include "store/HistoryStore.h"

using namespace bm::store;

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: store_put_child FILE FIRSTSET SETSIZE [SETS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int first = std::atoi(argv[2]);
    const int size = std::atoi(argv[3]);
    const int sets = argc == 5 ? std::atoi(argv[4]) : -1;
    HistoryStore store;
    if (auto st = store.open(argv[1]); !st) {
        std::fprintf(stderr, "%s\n", st.error.c_str());
        return 1;
    }
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0));
    const QString pad(200, QChar('x'));  // rows of a few hundred bytes, as cell records are
    for (int set = first; sets < 0 || set < first + sets; ++set) {
        std::vector<StoredRecord> records;
        for (int k = 0; k < size; ++k)
            records.push_back({base.addSecs(60LL * (static_cast<qint64>(set) * size + k)),
                               QJsonObject{{"set", set}, {"k", k}, {"of", size}, {"pad", pad}}});
        if (auto st = store.put(HistoryKind::Vol, 1, 1, records); !st) {
            std::fprintf(stderr, "%s\n", st.error.c_str());
            return 1;
        }
        std::printf("committed %d\n", set);
        std::fflush(stdout);
        if (sets > 0) {
            // A counted run reads back, as a reader of the file would.
            auto r = store.range(HistoryKind::Vol, 1, 1);
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error.c_str());
                return 1;
            }
        }
    }
    return 0;
}
