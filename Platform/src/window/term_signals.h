// The close request of SIGTERM and SIGINT, seen from outside the window thread's pump.
#pragma once

namespace platform::window {

// Whether a request came that the pump has not taken yet; leaves it for the pump.
bool TermRequestPending();

} // namespace platform::window
