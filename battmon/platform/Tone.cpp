/*
 * Renders alarm beeps as PCM samples and plays them through Qt's audio sink, or stays silent where
 * there is no output. Tone::Create picks the implementation, and instance keeps one for the whole
 * run. A play call renders all its beeps into one buffer, which the sink goes on reading after the
 * call has returned.
 */
#include "platform/Tone.h"

#include <QByteArray>
#include <QBuffer>
#include <QtGlobal>
#include <cmath>
#include <numbers>

#include "platform/OperationLogs.h"

#ifdef BATTMON_HAVE_QT_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#endif

namespace bm {

// At 22050 Hz, two tones of 300 ms with a gap of 60 ms give 6615 + 1323 + 6615 = 14553 samples. A
// count, length or rate of zero or less gives an empty result, and a negative gap counts as none.
std::vector<std::int16_t> toneSamples(int freqHz, int ms, int count, int gapMs, int sampleRate)
{
    std::vector<std::int16_t> out;
    if (count <= 0 || ms <= 0 || sampleRate <= 0) return out;
    const std::size_t toneLen = static_cast<std::size_t>(sampleRate) * static_cast<std::size_t>(ms) / 1000;
    const std::size_t gapLen = static_cast<std::size_t>(sampleRate) * static_cast<std::size_t>(std::max(gapMs, 0)) / 1000;
    out.reserve(static_cast<std::size_t>(count) * (toneLen + gapLen));
    // A short ramp at both ends keeps each beep free of clicks.
    const std::size_t ramp = std::min<std::size_t>(toneLen / 2, static_cast<std::size_t>(sampleRate) / 200);
    for (int t = 0; t < count; ++t) {
        if (t > 0) out.insert(out.end(), gapLen, 0);
        for (std::size_t i = 0; i < toneLen; ++i) {
            double gain = 0.5;
            if (ramp > 0 && i < ramp) gain *= static_cast<double>(i) / static_cast<double>(ramp);
            if (ramp > 0 && toneLen - 1 - i < ramp) gain *= static_cast<double>(toneLen - 1 - i) / static_cast<double>(ramp);
            const double v = std::sin(2.0 * std::numbers::pi * freqHz * static_cast<double>(i) / sampleRate);
            out.push_back(static_cast<std::int16_t>(std::lround(v * gain * 32767.0)));
        }
    }
    return out;
}

namespace {

constexpr int kGapMs = 60;
constexpr int kRate = 22050;

// Stands in where sound is missing or switched off; SinkTone also keeps one to log a missing
// device a single time.
class SilentTone final : public Tone {
public:
    void play(int, int, int) override { reportOnce(); }
    bool available() override { return false; }
    int started() const override { return 0; }

    void reportOnce()
    {
        if (reported_) return;
        reported_ = true;
        WriteGlobalLog("Tone: no sound output device; alarm tones stay silent");
    }

private:
    bool reported_ = false;
};

#ifdef BATTMON_HAVE_QT_MULTIMEDIA
class SinkTone final : public Tone {
public:
    bool available() override
    {
        probe();
        return !device_.isNull();
    }

    void play(int count, int freqHz, int ms) override
    {
        if (count <= 0) return;
        if (!available()) {
            silent_.reportOnce();
            return;
        }
        // Once the buffer has run out the sink goes idle and no longer active, so the next alarm
        // gets through.
        if (sink_ && sink_->state() == QAudio::ActiveState) return;
        const auto samples = toneSamples(freqHz, ms, count, kGapMs, kRate);
        // Copies the samples, as the vector ends with this call.
        pcm_ = QByteArray(reinterpret_cast<const char*>(samples.data()),
                          static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
        if (!sink_) {
            QAudioFormat fmt;
            fmt.setSampleRate(kRate);
            fmt.setChannelCount(1);
            fmt.setSampleFormat(QAudioFormat::Int16);
            sink_ = std::make_unique<QAudioSink>(device_, fmt);
        }
        // The sink must let go of the buffer before it is refilled, and QBuffer takes new data
        // only while closed.
        sink_->stop();
        buffer_.close();
        buffer_.setData(pcm_);
        buffer_.open(QIODevice::ReadOnly);
        sink_->start(&buffer_);
        ++started_;
    }

    int started() const override { return started_; }

private:
    void probe()
    {
        // The device is looked up once, so one plugged in later is not noticed by this object.
        if (probed_) return;
        probed_ = true;
        device_ = QMediaDevices::defaultAudioOutput();
    }

    bool probed_ = false;
    QAudioDevice device_;
    std::unique_ptr<QAudioSink> sink_;
    QByteArray pcm_;
    QBuffer buffer_;
    SilentTone silent_;
    int started_ = 0;
};
#endif

}  // namespace

std::unique_ptr<Tone> Tone::Create()
{
#ifdef BATTMON_HAVE_QT_MULTIMEDIA
    // Any non-empty value of the variable silences the program.
    if (qEnvironmentVariableIsEmpty("BATTMON_NO_SOUND")) return std::make_unique<SinkTone>();
#endif
    return std::make_unique<SilentTone>();
}

Tone& Tone::instance()
{
    static std::unique_ptr<Tone> tone = Create();
    return *tone;
}

}  // namespace bm
