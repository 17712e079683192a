#pragma once
// battsim's I/O: UDP endpoints and a pseudo-terminal feeding the Station, replies sent back (after
// their delay, from the right or deliberately wrong port). Everything runs on the event loop; nothing
// here blocks.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LinePacing.h"
#include "Station.h"

class QSocketNotifier;
class QUdpSocket;

namespace bsim {

class SimServer : public QObject {
    Q_OBJECT
public:
    SimServer(Station& station, bool logExchanges, QObject* parent = nullptr);
    ~SimServer() override;

    // Binds a UDP endpoint (port 0: a free port) and returns "HOST:PORT" as bound; throws
    // std::runtime_error when it cannot.
    std::string addUdp(const Endpoint& e);
    // Opens a pseudo-terminal and returns the path of the end a serial-port user opens.
    std::string openSerial();
    // Replies on the pseudo-terminal take as long as on a line of this speed (0: no pacing, they
    // arrive at once). Set before openSerial.
    void setBaud(int baud);
    // The units' clock now.
    ClockSeconds clockNow() const { return station_.clockAt(clock_.elapsed()); }

private:
    struct UdpEndpoint {
        QUdpSocket* socket = nullptr;
        QUdpSocket* other = nullptr;  // for replies "from another port"
        QHostAddress host;
    };

    Exchange handle(std::span<const std::uint8_t> bytes, Link link);
    void readUdp(UdpEndpoint* ep);
    void readPty();
    QUdpSocket* otherSocket(UdpEndpoint* ep);
    void writePty(const Bytes& bytes);
    void queuePaced(const Bytes& bytes, std::int64_t readyNs);
    void writeDueBytes();
    void armPacing();
    void log(const std::string& line) const;

    Station& station_;
    bool log_;
    QElapsedTimer clock_;
    std::vector<std::unique_ptr<UdpEndpoint>> udp_;
    int ptyMaster_ = -1;
    int ptySlave_ = -1;  // held open so the line keeps its settings and never hangs up between users
    QSocketNotifier* ptyNotifier_ = nullptr;
    SerialFramer framer_;
    std::optional<LinePacing> pacing_;
    int pacingTimer_ = -1;  // timerfd: the next burst is due
    QSocketNotifier* pacingNotifier_ = nullptr;
};

}  // namespace bsim
