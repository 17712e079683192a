#pragma once
// What every fuzz target shares: the entry point (libFuzzer's under clang, a named function for
// the corpus replay in the ordinary suite) and a reader that takes the fuzzer's bytes apart into
// the values a parser is given. A reader past the end yields zeros and empty texts, never fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>


#ifdef BATTMON_FUZZ_REPLAY
#define BATTMON_FUZZ_TARGET(name) int FuzzEntry_##name(const std::uint8_t* data, std::size_t size)
#else
#define BATTMON_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif

namespace bmfuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    bool empty() const { return pos_ >= bytes_.size(); }
    std::size_t left() const { return bytes_.size() - pos_; }

    std::uint8_t byte() { return empty() ? 0 : bytes_[pos_++]; }
    std::uint16_t word() { return static_cast<std::uint16_t>((byte() << 8) | byte()); }
    // 0 .. n-1 (n > 0)
    int pick(int n) { return byte() % n; }

    std::span<const std::uint8_t> take(std::size_t n)
    {
        n = std::min(n, left());
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::span<const std::uint8_t> rest() { return take(left()); }

    // A text of up to `max` bytes whose length comes first.
    std::string text(std::size_t max = 255)
    {
        auto s = take(std::min<std::size_t>(byte(), max));
        return {s.begin(), s.end()};
    }
    std::string restText()
    {
        auto s = rest();
        return {s.begin(), s.end()};
    }

    // `n` words as a reply would carry them; now and then one more or fewer, as a peer that
    // lies about a count would send.
    std::vector<std::uint16_t> words(std::size_t n)
    {
        const std::uint8_t shape = byte();
        if (shape == 0xFF && n > 0) --n;
        else if (shape == 0xFE) ++n;
        std::vector<std::uint16_t> w(n);
        for (auto& x : w) x = word();
        return w;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// A broken invariant is a finding: stop so that the fuzzer keeps the input.
[[noreturn]] inline void finding() { __builtin_trap(); }

}  // namespace bmfuzz
