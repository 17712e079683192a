/*
 * Keeps what the code under test opens and sends, and passes fed bytes on through deliver(); a
 * refused open is still recorded, a refused send is not.
 */
#include "support/FakeDeviceLink.h"

namespace bmtest {

bool FakeDeviceLink::open(const bm::LinkTarget& t)
{
    opens.push_back(t);
    if (failOpen) {
        error = "fake: open refused";
        return false;
    }
    return true;
}

bool FakeDeviceLink::send(const bm::LinkTarget& t, bm::ByteView bytes)
{
    if (failSend) {
        error = "fake: write refused";
        return false;
    }
    written.push_back({t, bm::Bytes(bytes.begin(), bytes.end())});
    // Called after recording, so the handler finds its write as the last one in written.
    if (onWrite) onWrite(written.back());
    return true;
}

void FakeDeviceLink::feedDatagram(const bm::Bytes& bytes, const std::string& addr, int port)
{
    deliver(Received{false, addr, port, bytes});
}

void FakeDeviceLink::feedSerial(const bm::Bytes& bytes) { deliver(Received{true, {}, 0, bytes}); }

}  // namespace bmtest
