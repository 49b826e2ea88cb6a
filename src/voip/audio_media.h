#pragma once

#include "voip/error.h"

#include <memory>

namespace voip {

namespace detail { class MediaPort; }

// A source or sink of mono audio at the line's 8 kHz: a call's audio, a
// recorder or a player. startTransmit connects this source to a sink, as on a pjsua2
// conference bridge; the connections the layer offers are call -> recorder
// and player -> call.
class AudioMedia {
public:
    AudioMedia() = default;
    virtual ~AudioMedia() = default;
    AudioMedia(const AudioMedia&) = default;
    AudioMedia& operator=(const AudioMedia&) = default;

    void startTransmit(const AudioMedia& sink) const;
    void stopTransmit(const AudioMedia& sink) const;   // no-op when not connected

    explicit AudioMedia(std::shared_ptr<detail::MediaPort> port) : port_(std::move(port)) {}
    const std::shared_ptr<detail::MediaPort>& port() const { return port_; }

protected:
    std::shared_ptr<detail::MediaPort> port_;
};

} // namespace voip
