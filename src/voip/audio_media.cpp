/*
 * Connects and disconnects audio ports by finding out at run time what each one is. A call's port
 * leads to its CallCore, which takes the recorder or player through the core's run().
 */
#include "voip/audio_media.h"

#include "voip/call_core.h"
#include "voip/endpoint_core.h"

#include <cerrno>

namespace voip {

namespace {

// Null both for a port that is not a call's and for a call that no longer exists; the port holds
// just a weak reference.
std::shared_ptr<detail::CallCore> call_of(const std::shared_ptr<detail::MediaPort>& port)
{
    auto call_port = std::dynamic_pointer_cast<detail::CallPort>(port);
    return call_port ? call_port->call.lock() : nullptr;
}

} // namespace

void AudioMedia::startTransmit(const AudioMedia& sink) const
{
    if (!port_ || !sink.port_)
        throw Error(EINVAL, "startTransmit", "the media is not created");
    if (auto call = call_of(port_)) {
        auto recorder = std::dynamic_pointer_cast<detail::RecorderPort>(sink.port_);
        if (!recorder)
            throw Error(EINVAL, "startTransmit", "a call's audio can go to a recorder only");
        call->core()->run([call, recorder] { call->add_sink(recorder); });
        return;
    }
    // A source whose call is gone also arrives here, fails this test and ends at the final throw.
    if (auto player = std::dynamic_pointer_cast<detail::PlayerPort>(port_)) {
        auto call = call_of(sink.port_);
        if (!call)
            throw Error(EINVAL, "startTransmit", "a player can play to a call only");
        if (player->length() == 0)
            throw Error(EINVAL, "startTransmit", "the player has no file");
        call->core()->run([call, player] { call->add_source(player); });
        return;
    }
    throw Error(EINVAL, "startTransmit", "this media cannot be a source");
}

// Unlike startTransmit(), this ignores missing ports, pairs that cannot be connected and a stopped
// core, so it can be used freely during teardown.
void AudioMedia::stopTransmit(const AudioMedia& sink) const
{
    if (!port_ || !sink.port_)
        return;
    auto call = call_of(port_);
    auto recorder = std::dynamic_pointer_cast<detail::RecorderPort>(sink.port_);
    if (call && recorder) {
        if (call->core()->running)
            call->core()->run([call, recorder] { call->remove_sink(recorder.get()); });
        return;
    }
    auto player = std::dynamic_pointer_cast<detail::PlayerPort>(port_);
    call = call_of(sink.port_);
    if (call && player && call->core()->running)
        call->core()->run([call, player] { call->remove_source(player.get()); });
}

} // namespace voip
