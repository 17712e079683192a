/*
 * Checks the alarm tone twice over: the computed samples, which need no sound device, and playing,
 * which must not hold up the caller and must log a missing device only once.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/Tone.h"
#include "support/TempRoot.h"

using namespace bm;

TEST(Tone, Samples_AreToneGapToneOfTheRightLengthAndPitch)
{
    const auto s = toneSamples(400, 300, 2, 60, 8000);
    // At 8000 samples a second 300 ms are 2400 samples and the 60 ms gap is 480. The gap stands
    // between the tones only, so two tones make 5280.
    ASSERT_EQ(s.size(), 2u * 2400u + 480u);
    int crossings = 0;
    for (std::size_t i = 1; i < 2400; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    EXPECT_NEAR(crossings, 240, 3);  // 400 Hz for 0.3 s: 120 periods, two crossings each
    for (std::size_t i = 2400; i < 2880; ++i) EXPECT_EQ(s[i], 0);
    EXPECT_TRUE(toneSamples(400, 300, 0, 60, 8000).empty());
}

TEST(Tone, Play_ReturnsAtOnce_AndWithoutASoundDeviceSaysSoOnceInTheGlobalLog)
{
    bmtest::TempRoot root;
    // A Tone of the test's own, so that its single log line has not been used up elsewhere.
    auto fresh = Tone::Create();
    auto& tone = *fresh;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 3; ++i) tone.play(5);
    EXPECT_LT(t.elapsed(), 1500);  // five blocking tones alone would take 1.5 s per call
    if (tone.available()) GTEST_SKIP() << "this machine has a sound output";
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(root / "Log")) log += bmtest::readFileBytes(f.path());
    std::size_t n = 0;
    for (auto p = log.find("Tone:"); p != std::string::npos; p = log.find("Tone:", p + 1)) ++n;
    EXPECT_EQ(n, 1u);
}
