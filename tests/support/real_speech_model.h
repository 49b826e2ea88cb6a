#pragma once

#include "speech/speech_model.h"

#include <filesystem>
#include <memory>
#include <string>

// The real speech model that scripts/setup fetched into the cache outside
// the tree, loaded once per test program and shared, as the program shares it.
namespace real_speech {

// The model's folder in the cache.
std::filesystem::path directory();

// Why the real model cannot be had here; empty when it can.
std::string unavailable();

// Null when unavailable().
std::shared_ptr<speech::Model> model();

// Why ONNX Runtime may not be opened in this process; empty when it may.
// Under Wine (8.0) its CreateEnv never returns: a test that opened it would
// hang to its timeout.
std::string onnx_runtime_unavailable();

} // namespace real_speech

// Skips the test, with the reason, where the real model or spoken audio cannot be had.
#define SKIP_WITHOUT_REAL_SPEECH()                                              \
    do {                                                                        \
        if (const std::string why = real_speech::unavailable(); !why.empty())   \
            GTEST_SKIP() << why;                                                \
        if (const std::string why = spoken::unavailable(); !why.empty())        \
            GTEST_SKIP() << why;                                                \
    } while (false)
