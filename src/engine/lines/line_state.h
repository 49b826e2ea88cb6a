#pragma once

#include <chrono>
#include <string>

// What one line is doing, as the front ends show it (one row per account).
struct LineState {
    enum class Kind {
        registering,   // 登録中
        idle,          // 待機
        calling,       // 発信中 {number} {seconds}
        out,           // 停止 ({reason}): taken out until it registers again
        failed,        // 登録失敗 {reason}
    };
    Kind kind = Kind::registering;
    std::string number;                           // calling: the number dialled
    std::string reason;                           // out, failed: why
    std::chrono::steady_clock::time_point since;  // calling: when the call was placed
};
