#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The columns of result.csv in file order, with their titles: the writer,
// the reader and the summaries take them from here.
enum class ResultColumn : std::size_t {
    start,        // 開始日時
    end,          // 終了日時
    number,
    status,       // the verdict
    extension,
    sip,
    sip_times,
    disconnect,
    reason,
    voice,
    duration,
    text,
};

inline constexpr std::size_t kResultColumns = 12;

inline constexpr std::array<std::string_view, kResultColumns> kResultTitles = {
    "開始日時", "終了日時", "電話番号", "判定", "内線", "SIP", "SIP受信時間(秒)", "切断", "理由", "音声", "接続秒数",
    "認識テキスト"};

constexpr std::size_t column_index(ResultColumn column)
{
    return static_cast<std::size_t>(column);
}
