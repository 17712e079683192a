#pragma once
// Supervision keeps off the stations while a window talks to one. A window's conversation holds
// a StationTalk for exactly as long as it talks; the main window listens and pauses its sweep
// while any is held. A scope object, so a window that closes, fails or is destroyed lets go.
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace bm {

class StationTalk {
public:
    StationTalk() = default;
    ~StationTalk() { release(); }
    StationTalk(const StationTalk&) = delete;
    StationTalk& operator=(const StationTalk&) = delete;

    // Begins talking for `why` ("读取历史数据"); held already, only the reason changes.
    void hold(const std::string& why);
    void release();
    bool held() const { return id_ != 0; }

    // Talks held in this process now, and the reason of the newest ("" when none).
    static int count();
    static std::string why();
    // Told after every change of count() or why(); one listener (the main window), empty: none.
    static void setListener(std::function<void()> listener);

private:
    std::uint64_t id_ = 0;
};

}  // namespace bm
