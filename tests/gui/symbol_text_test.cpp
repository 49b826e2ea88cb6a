#include "gui/symbol_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    const char* shown;
};

// Every symbol gives way to one of JIS X 0208, with its variation selector;
// a dropped one takes its space with it; other text stays as it is.
const Case kCases[] = {
    {"🚪 終了", "終了"},
    {"🔄 自動レジューム：前回の続き", "◆ 自動レジューム：前回の続き"},
    {"⚠️ 架電停止を要求しました。", "！ 架電停止を要求しました。"},
    {"ℹ️ 音声認識モデルなしで開始します", "※ 音声認識モデルなしで開始します"},
    {"❌ 結果CSVエクスポート失敗", "× 結果CSVエクスポート失敗"},
    {"📂 結果CSVエクスポート成功", "□ 結果CSVエクスポート成功"},
    {"🏁 【全体】", "■ 【全体】"},
    {"⏰ 設定された終了時間", "◎ 設定された終了時間"},
    {"✅ 完了", "○ 完了"},
    {"0300000001 ➔ 話し中", "0300000001 → 話し中"},
    {"▶ 再生", "＞ 再生"},
    {"16 bit ⚠️\n・チャンネル数", "16 bit ！\n・チャンネル数"},
    {"全件終了 — ① ▲ …", "全件終了 — ① ▲ …"},
    {"🚪", ""},
    {"", ""},
};

TEST(PlainSymbols, EverySymbolGivesWayToOneEveryJapaneseFontHas)
{
    for (const Case& c : kCases)
        EXPECT_EQ(plain_symbols(QString::fromUtf8(c.text)).toStdString(), std::string(c.shown)) << c.text;
}

} // namespace
