#pragma once
// Supervision keeps off the stations while a window talks to one. A window's conversation holds
// a StationTalk for exactly as long as it talks, naming the link it talks over (linkKeyOf); the
// main window listens and keeps its sweep off that link (a parallel sweep) or off every link (a
// sequential one, or a talk that names no link) while any is held. A scope object, so a window that closes, fails or is destroyed lets go.
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bm {

class StationTalk {
public:
    StationTalk() = default;
    ~StationTalk() { release(); }
    StationTalk(const StationTalk&) = delete;
    StationTalk& operator=(const StationTalk&) = delete;

    // Begins talking for `why` ("读取历史数据") over `link` ("" for none named); held already,
    // only the reason and the link change.
    void hold(const std::string& why, const std::string& link = {});
    void release();
    bool held() const { return id_ != 0; }

    // Talks held in this process now, and the reason of the newest ("" when none).
    static int count();
    static std::string why();
    // The links the talks held now name (each once), and whether one names none.
    static std::vector<std::string> links();
    static bool anyWithoutLink();
    // Told after every change of count() or why(); one listener (the main window), empty: none.
    static void setListener(std::function<void()> listener);

private:
    std::uint64_t id_ = 0;
};

}  // namespace bm
