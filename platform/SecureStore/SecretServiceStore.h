#pragma once

// The keyring store of the desktop session (needs Qt and a session bus).

#include <memory>

#include "SecureStore/SecureStore.h"

namespace lumora::platform {

// The desktop's Secret Service (org.freedesktop.secrets on the session bus)
// through qtkeychain, never with a plain-file fallback: when no session bus or
// no Secret Service is there, every operation fails with `unavailable`.
//
// The keychain jobs run in the Qt event loop of the main thread (qtkeychain
// keeps one job queue per process, bound to the thread of its first job, so
// they need a thread whose loop lasts as long as the process). Callers await
// from any executor but must never block the Qt main thread on an operation.
// Without a QCoreApplication every operation fails with `unavailable`, and so
// does one the keyring has not answered within 5 s. An operation runs to its
// end once started (a cancelled task still waits for it, up to that deadline);
// one still queued when the application goes away fails its caller with
// ContinuationDroppedError.
std::shared_ptr<SecureStore> makeSecretServiceStore();

}  // namespace lumora::platform
