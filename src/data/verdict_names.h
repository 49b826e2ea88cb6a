#pragma once

#include <array>
#include <string_view>

// The verdicts a check writes in result.csv's 判定 column: given by the
// check's rules, counted and charted by the result summary.
namespace verdict_name {

inline constexpr std::string_view invalid_number = "無効番号";
inline constexpr std::string_view voicemail = "留守番電話";
inline constexpr std::string_view fax = "FAX接続";
inline constexpr std::string_view in_service = "応答あり（稼働中）";
inline constexpr std::string_view no_answer = "NO_ANSWER";
inline constexpr std::string_view busy = "話し中";
inline constexpr std::string_view refused = "着信拒否";
inline constexpr std::string_view absent = "不在(応答なし)";
inline constexpr std::string_view unreachable = "回線不通";
inline constexpr std::string_view error = "ERROR";

// In the order the operator reads them.
inline constexpr std::array<std::string_view, 10> in_reading_order = {
    invalid_number, voicemail, fax, in_service, no_answer, busy, refused, absent, unreachable, error,
};

}  // namespace verdict_name

// In the 音声 column of a row whose recording nobody transcribed (a run
// without the speech model), and on the results of such a run: the rows
// to check again once the model is there.
inline constexpr std::string_view kNotTranscribed = "音声認識なし";
