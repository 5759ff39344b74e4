#pragma once

#include <gtest/gtest.h>

#include "AudioUtils/AudioError.h"

// The AudioError that `body` throws; a test failure when it throws none.
inline lumora::audioutils::AudioError thrownError(auto&& body) {
    try {
        body();
    } catch (const lumora::audioutils::AudioError& error) {
        return error;
    }
    ADD_FAILURE() << "no AudioError thrown";
    return lumora::audioutils::AudioError::permissionDenied();
}
