#pragma once
// The alarm tone: a sine of a given pitch and length, played through the sound output without
// blocking the caller. The field's programs beeped the PC speaker and waited for each beep; a
// wait of 300 ms per alarmed group every 2 s would freeze the window once a few groups are in
// alarm, so here a whole tick's tones are rendered into one buffer and handed to the sound
// output, and the caller returns at once.
#include <cstdint>
#include <memory>
#include <vector>

namespace bm {

// 16-bit mono PCM of `count` tones of freqHz for ms each, separated by gapMs of silence (so
// consecutive tones are heard as separate beeps, as separate speaker beeps were).
std::vector<std::int16_t> toneSamples(int freqHz, int ms, int count, int gapMs, int sampleRate);

class Tone {
public:
    // The program's one tone; Create makes a fresh one (tests).
    static Tone& instance();
    static std::unique_ptr<Tone> Create();
    virtual ~Tone() = default;

    // Starts `count` tones one after the other and returns at once. While the tones of an
    // earlier call are still sounding, the new call is dropped: the alarm is being heard already,
    // and queueing would let the sound fall ever further behind the alarms.
    virtual void play(int count, int freqHz = 400, int ms = 300) = 0;

    // Whether a sound output exists. Without one Play does nothing; the first Play says so once
    // in the global log.
    virtual bool available() = 0;

    // Number of Play calls that started sound (for tests and the demo's checks).
    virtual int started() const = 0;
};

}  // namespace bm
