#include "gui/symbol_text.h"

#include <QList>

namespace {

struct PlainSymbol {
    char32_t symbol;
    const char* plain; // "" drops it, with the space after it
};

constexpr PlainSymbol kPlainSymbols[] = {
    {U'\U0001F6AA', ""},   // 🚪
    {U'\U0001F504', "◆"},  // 🔄
    {U'\U0001F3C1', "■"},  // 🏁
    {U'\U0001F4C2', "□"},  // 📂
    {U'\u23F0', "◎"},      // ⏰
    {U'\u26A0', "！"},     // ⚠
    {U'\u274C', "×"},      // ❌
    {U'\u2705', "○"},      // ✅
    {U'\u2139', "※"},      // ℹ
    {U'\u2794', "→"},      // ➔
    {U'\u25B6', "＞"},     // ▶
};

const PlainSymbol* plain_of(char32_t code)
{
    for (const PlainSymbol& plain : kPlainSymbols) {
        if (plain.symbol == code)
            return &plain;
    }
    return nullptr;
}

} // namespace

QString plain_symbols(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const QList<uint> codes = text.toUcs4();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t code = codes[i];
        const PlainSymbol* entry = plain_of(code);
        if (!entry) {
            // An emoji's variation selector goes with the emoji.
            if (code != 0xFE0F || i == 0 || !plain_of(codes[i - 1]))
                out += QString::fromUcs4(&code, 1);
            continue;
        }
        out += QString::fromUtf8(entry->plain);
        if (!*entry->plain) {
            if (i + 1 < codes.size() && codes[i + 1] == 0xFE0F)
                ++i;
            if (i + 1 < codes.size() && codes[i + 1] == ' ')
                ++i;
        }
    }
    return out;
}
