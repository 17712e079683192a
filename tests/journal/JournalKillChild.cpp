// Journals alarm words through the writer, one group after another, until killed: the kill
// test's child. Group g of station 1 raises 单体电压 and 组压 (two rows, two texts); the texts
// reach the queue, which prints "queued <g> <text>", only after their rows are committed.
//   journal_kill_child FILE FIRSTGROUP
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "protocol/AlarmKinds.h"
#include "journal/JournalWriter.h"

using namespace bm::journal;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: journal_kill_child FILE FIRSTGROUP\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    int current = 0;
    JournalWriter w(argv[1], [&current](const std::string& text) {
        std::printf("queued %d %s\n", current, text.c_str());
        std::fflush(stdout);
    });
    for (int g = std::atoi(argv[2]);; ++g) {
        current = g;
        GroupRef ref{1, g, "一号站", std::to_string(g) + "#电池组"};
        w.alarmWord(ref, 0x0011, QDateTime::currentDateTime(),
                    {bm::alarmText(ref.station, ref.group, 0, true), bm::alarmText(ref.station, ref.group, 4, true)});
        w.flush();
        QCoreApplication::processEvents();
    }
}
