#pragma once
// A battsim running for the length of a test: started with a scenario and arguments, ready once
// it has printed "ready", stopped with SIGTERM when the object goes.
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace bmtest {

class BattsimProcess {
public:
    // scenario: the text of a scenario file (empty: none). UDP endpoints are best given with
    // port 0 ("--udp", "127.0.0.2:0") so tests running side by side do not collide.
    BattsimProcess(const std::string& scenario, const std::vector<std::string>& args);
    ~BattsimProcess();
    BattsimProcess(const BattsimProcess&) = delete;
    BattsimProcess& operator=(const BattsimProcess&) = delete;

    bool ready() const { return ready_; }
    const std::vector<std::string>& udp() const { return udp_; }  // "HOST:PORT" as bound
    const std::string& serial() const { return serial_; }          // pseudo-terminal path
    std::string errors();                                          // stderr so far

private:
    QTemporaryDir dir_;
    QProcess proc_;
    bool ready_ = false;
    std::vector<std::string> udp_;
    std::string serial_;
};

}  // namespace bmtest
