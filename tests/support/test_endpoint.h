#pragma once

#include "voip/endpoint.h"

#include <memory>

// An endpoint as the tests use it: one UDP transport on a free port,
// errors-only logging, and whatever else `config` sets.
inline std::unique_ptr<voip::Endpoint> start_test_endpoint(voip::EpConfig config = {})
{
    auto ep = std::make_unique<voip::Endpoint>();
    ep->libCreate();
    config.logConfig.level = 1;
    ep->libInit(config);
    ep->transportCreate(voip::PJSIP_TRANSPORT_UDP, voip::TransportConfig{});
    ep->libStart();
    return ep;
}
