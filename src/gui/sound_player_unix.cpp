#include "platform/sound_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QMediaDevices>
#include <QTimer>

#include <sndfile.h>

#include <iostream>
#include <string>

namespace {

// Decodes the whole file with libsndfile and feeds it to a QAudioSink. This
// needs no media back-end plugin, and a fresh read on every press means a
// newly installed file is what plays.
class QtSoundPlayer : public SoundPlayer {
public:
    ~QtSoundPlayer() override { stop(); }

    std::optional<std::string> play(const std::filesystem::path& file) override
    {
        stop();
        QAudioFormat format;
        if (auto why = decode(file, format))
            return why;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return "音声の出力先（サウンドデバイス）がありません";
        buffer.setData(pcm);
        buffer.open(QIODevice::ReadOnly);
        sink = new QAudioSink(device, format);
        QObject::connect(sink, &QAudioSink::stateChanged, sink, [this](QAudio::State state) {
            if (!sink)
                return;
            if (state == QAudio::StoppedState && sink->error() != QAudio::NoError)
                report("audio output error " + std::to_string(static_cast<int>(sink->error())));
            if (state == QAudio::IdleState || state == QAudio::StoppedState)
                release_later();
        });
        sink->start(&buffer);
        if (sink->error() != QAudio::NoError) {
            const std::string why = "音声の出力を始められません（エラー " + std::to_string(static_cast<int>(sink->error())) + "）";
            stop();
            return why;
        }
        // Some back-ends never report the end of pulled data; release the
        // device once the sound is surely over.
        QTimer::singleShot(duration_ms + 1000, sink, [this, played = sink] {
            if (sink == played)
                release_later();
        });
        return std::nullopt;
    }

private:
    // Why the file cannot be played, or nothing once `pcm` holds it.
    std::optional<std::string> decode(const std::filesystem::path& file, QAudioFormat& format)
    {
        SF_INFO info{};
        SNDFILE* sound = sf_open(file.string().c_str(), SFM_READ, &info);
        if (!sound)
            return unreadable_sound_file(sf_strerror(nullptr));
        pcm.resize(static_cast<qsizetype>(info.frames * info.channels * sizeof(short)));
        const sf_count_t got = sf_readf_short(sound, reinterpret_cast<short*>(pcm.data()), info.frames);
        sf_close(sound);
        pcm.resize(static_cast<qsizetype>(got * info.channels * sizeof(short)));
        duration_ms = info.samplerate > 0 ? static_cast<int>(got * 1000 / info.samplerate) : 0;
        format.setSampleRate(info.samplerate);
        format.setChannelCount(info.channels);
        format.setSampleFormat(QAudioFormat::Int16);
        return std::nullopt;
    }

    void release_later()
    {
        // Called from the sink's own signal: it is deleted once that returns.
        QAudioSink* done = sink;
        sink = nullptr;
        done->disconnect();
        done->deleteLater();
        buffer.close();
    }

    void stop()
    {
        if (!sink)
            return;
        QAudioSink* old = sink;
        sink = nullptr;
        old->disconnect();
        old->stop();
        delete old;
        buffer.close();
    }

    static void report(const std::string& message)
    {
        std::cerr << "[SoundPlayer] " << message << std::endl;
    }

    QAudioSink* sink = nullptr;
    QBuffer buffer;
    QByteArray pcm;
    int duration_ms = 0;
};

} // namespace

std::unique_ptr<SoundPlayer> make_system_sound_player()
{
    return std::make_unique<QtSoundPlayer>();
}
