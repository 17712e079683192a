// porthold PORT: takes the UDP port lock of PORT as a program of this system does, prints "held"
// and keeps it until its input ends. Exit 1 with the reason when another program holds it.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "common/UdpPortLock.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: porthold PORT\n");
        return 2;
    }
    common::UdpPortLock lock;
    if (!lock.acquire(std::atoi(argv[1]))) {
        std::fprintf(stderr, "porthold: %s\n", lock.error().c_str());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
