#pragma once

#include <functional>
#include <string>
#include <utility>

#include "ConcurrencyKit/TaskHandle.h"
#include "SecureStore/SecureStore.h"

namespace lumora::platform::testing {

using concurrencykit::runBlocking;

inline SecretData bytes(const std::string& text) { return SecretData(text.begin(), text.end()); }

// Runs `task` to its end while `pump` drives the loop the store answers through.
template <class T>
T runPumping(concurrencykit::Task<T> task, const std::function<void()>& pump) {
    if (!pump) return runBlocking(std::move(task));
    auto handle = concurrencykit::spawn(concurrencykit::globalExecutor(), std::move(task));
    while (!handle.isDone()) pump();
    return handle.result();
}

}  // namespace lumora::platform::testing
