// CRC and reply checks on the largest reply a request may ask for (125 registers).
#include <benchmark/benchmark.h>

#include "protocol/Frames.h"

namespace {

// Asks for 125 registers at 0x0A70. The replies built below have to match these values, because
// the read checks compare each reply with this request.
const std::string kRead = bm::readRequest(1, 2, 0x0A70, 125);
const std::string kWrite = bm::writeRequest(1, 2, 476);

// Builds a reply of 255 bytes: 3 of header, 250 of data and 2 of CRC.
bm::Bytes plainReply()
{
    // The third byte is the data length, 125 registers × 2 bytes = 250, and changes together with
    // the loop bound below.
    bm::Bytes b{0x12, 0x03, 250};
    for (int i = 0; i < 125; ++i) {
        b.push_back(0x0C);
        b.push_back(static_cast<std::uint8_t>(i));
    }
    // Computed before the CRC bytes are appended, so it covers the first 253 bytes; the low byte
    // then goes out first.
    const auto crc = bm::crc16(b);
    b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    return b;
}

bm::Bytes extendedReply()
{
    bm::Bytes b = plainReply();
    // The first two bytes repeat the register address of kRead, 0x0A70. The CRC inside the frame
    // is left as it was, and the frame grows to 259 bytes.
    for (auto x : {0x0A, 0x70, 0x7E, 0xE7}) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

void report(benchmark::State& state, std::size_t bytesPerIteration)
{
    // Called after the timing loop, when iterations() holds the full count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
}

void BM_CrcText(benchmark::State& state)
{
    const std::string text = bm::HexOfBytes(plainReply());
    for (auto _ : state) benchmark::DoNotOptimize(bm::CrcText(text));
    // Two hex characters stand for one byte, so the rate is per frame byte and comparable with the
    // other benchmarks.
    report(state, text.size() / 2);
}
BENCHMARK(BM_CrcText);

void BM_CheckPlainReadReply(benchmark::State& state)
{
    const auto reply = plainReply();
    for (auto _ : state) benchmark::DoNotOptimize(bm::isPlainReadReply(reply, kRead));
    report(state, reply.size());
}
BENCHMARK(BM_CheckPlainReadReply);

void BM_CheckReadReplyExtended(benchmark::State& state)
{
    const auto reply = extendedReply();
    for (auto _ : state) benchmark::DoNotOptimize(bm::isExtendedReadReply(reply, kRead));
    report(state, reply.size());
}
BENCHMARK(BM_CheckReadReplyExtended);

void BM_CheckPlainWriteEcho(benchmark::State& state)
{
    // The echo is the write request itself turned into bytes.
    const auto echo = bm::textToBytes(kWrite);
    for (auto _ : state) benchmark::DoNotOptimize(bm::isPlainWriteEcho(echo, kWrite));
    report(state, echo.size());
}
BENCHMARK(BM_CheckPlainWriteEcho);

void BM_CheckWriteEchoExtended(benchmark::State& state)
{
    auto echo = bm::textToBytes(kWrite);
    // 0x01DC is 476, the value written by kWrite.
    for (auto x : {0x01, 0xDC, 0x7E, 0xE7}) echo.push_back(static_cast<std::uint8_t>(x));
    for (auto _ : state) benchmark::DoNotOptimize(bm::isExtendedWriteEcho(echo, kWrite));
    report(state, echo.size());
}
BENCHMARK(BM_CheckWriteEchoExtended);

}  // namespace
