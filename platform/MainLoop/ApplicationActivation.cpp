/*
 * Hands each activation it is told of to the stream's subscribers, and finishes the stream when
 * the relay is destroyed.
 */
#include "MainLoop/ApplicationActivation.h"

namespace lumora::platform {

ApplicationActivationRelay::ApplicationActivationRelay() : events_(concurrencykit::Multicast<BecameActive>::make()) {}

ApplicationActivationRelay::~ApplicationActivationRelay() { events_->finish(); }

void ApplicationActivationRelay::notifyBecameActive() { events_->yield(BecameActive{}); }

}  // namespace lumora::platform
