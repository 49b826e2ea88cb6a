/*
 * Builds a Whisper model's token tables from its JSON files and turns token ids back into text.
 * The constructor stores the raw bytes of each vocabulary entry under its id, then sets the
 * control token boundary, the prompt and the suppressed lists. Decoding joins those bytes, so a
 * character split over several tokens becomes whole again, and drops an unfinished character at
 * the end.
 */
#include "speech/whisper_tokenizer.h"

#include "platform/path_text.h"
#include "speech/speech_model.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>

namespace speech {

namespace {

namespace fs = std::filesystem;

nlohmann::json read_json(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw SpeechError("speech model file not found: " + path_text(file));
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw SpeechError("speech model file not readable: " + path_text(file) + ": " + e.what());
    }
}

// GPT-2's byte-level BPE writes every byte as a printable code point:
// printable Latin-1 stands for itself, the other bytes for 256 upwards.
std::array<int, 324> byte_of_code_point()
{
    // 188 bytes stand for themselves and the other 68 take 256 to 323, hence 324 slots; -1 marks
    // code points outside the alphabet. The numbering depends on walking the bytes in ascending
    // order: the space, byte 32, is the 33rd unprintable one, so slot 288 holds 32.
    std::array<int, 324> bytes{};
    bytes.fill(-1);
    int next = 256;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
        bytes[static_cast<std::size_t>(printable ? b : next++)] = b;
    }
    return bytes;
}

// The bytes a vocabulary entry stands for; false when it holds a code
// point outside the byte alphabet.
bool piece_bytes(const std::string& entry, std::string& bytes)
{
    static const std::array<int, 324> table = byte_of_code_point();
    bytes.clear();
    for (std::size_t i = 0; i < entry.size();) {
        const auto lead = static_cast<unsigned char>(entry[i]);
        std::uint32_t cp = 0;
        std::size_t length = 1;
        // The alphabet ends at 323, so one or two UTF-8 bytes reach all of it and longer sequences
        // are refused. C4 A0 gives 4 << 6 | 0x20 = 288, which the table turns into a space.
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0 && i + 1 < entry.size()) {
            cp = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(entry[i + 1]) & 0x3Fu);
            length = 2;
        } else {
            return false;
        }
        if (cp >= table.size() || table[cp] < 0)
            return false;
        bytes += static_cast<char>(table[cp]);
        i += length;
    }
    return true;
}

std::int64_t token(const nlohmann::json& object, const std::string& name, const fs::path& file)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer())
        throw SpeechError("speech model file " + path_text(file) + " lacks " + name);
    return found->get<std::int64_t>();
}

// Unlike token(), this treats the member as optional: a missing or non-array member gives an empty
// list, and items that are not integers are skipped.
std::vector<std::int64_t> tokens(const nlohmann::json& object, const std::string& name)
{
    std::vector<std::int64_t> list;
    if (const auto found = object.find(name); found != object.end() && found->is_array()) {
        for (const auto& id : *found) {
            if (id.is_number_integer())
                list.push_back(id.get<std::int64_t>());
        }
    }
    return list;
}

} // namespace

WhisperTokenizer::WhisperTokenizer(const fs::path& directory)
{
    const fs::path vocab_file = directory / "vocab.json";
    const fs::path added_file = directory / "added_tokens.json";
    const fs::path generation_file = directory / "generation_config.json";
    const nlohmann::json vocab = read_json(vocab_file);
    const nlohmann::json added = read_json(added_file);
    const nlohmann::json generation = read_json(generation_file);
    if (!vocab.is_object() || !added.is_object() || !generation.is_object())
        throw SpeechError("speech model files not readable in " + path_text(directory));

    std::string bytes;
    for (const auto& [entry, id] : vocab.items()) {
        // The id sets the size of pieces_, so the upper limit also bounds the memory a damaged
        // file can claim.
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0 || id.get<std::int64_t>() > 1'000'000)
            throw SpeechError("speech model file not readable: " + path_text(vocab_file));
        const auto index = static_cast<std::size_t>(id.get<std::int64_t>());
        // Ids need not arrive in ascending order, so the table grows on demand. Ids without an
        // entry, or whose entry has no byte form, keep an empty piece and add nothing to a text.
        if (index >= pieces_.size())
            pieces_.resize(index + 1);
        if (piece_bytes(entry, bytes))
            pieces_[index] = bytes;
    }

    end_of_text_ = token(generation, "eos_token_id", generation_file);
    // The end of text and every added token are control tokens.
    first_special_ = end_of_text_;
    // Ends as the lowest of these ids; decode() skips it and everything above.
    for (const auto& [name, id] : added.items()) {
        if (id.is_number_integer())
            first_special_ = std::min(first_special_, id.get<std::int64_t>());
    }
    const std::int64_t start = token(generation, "decoder_start_token_id", generation_file);
    // A missing map is replaced by an empty object, so token() reports the missing language or
    // task by name.
    const std::int64_t japanese = token(generation.value("lang_to_id", nlohmann::json::object()), "<|ja|>",
                                        generation_file);
    const std::int64_t transcribe = token(generation.value("task_to_id", nlohmann::json::object()), "transcribe",
                                          generation_file);
    const std::int64_t no_timestamps = token(generation, "no_timestamps_token_id", generation_file);
    // The order matters to the model: start, language, task, then the switch that turns timestamps
    // off.
    prompt_ = {start, japanese, transcribe, no_timestamps};
    suppressed_ = tokens(generation, "suppress_tokens");
    suppressed_at_start_ = tokens(generation, "begin_suppress_tokens");
}

std::string WhisperTokenizer::decode(std::span<const std::int64_t> tokens) const
{
    std::string text;
    for (const std::int64_t id : tokens) {
        if (id >= 0 && id < first_special_ && static_cast<std::size_t>(id) < pieces_.size())
            text += pieces_[static_cast<std::size_t>(id)];
    }
    // A text cut off by the cap on tokens may end inside a character.
    std::size_t lead = text.size();
    // Steps back over at most three continuation bytes, leaving lead just after the last
    // character's first byte. For a text ending in E3 81 it steps back once; E3 announces three
    // bytes but two are there, so both are dropped. A complete character passes the length test
    // and stays.
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 && text.size() - lead < 3)
        --lead;
    if (lead > 0) {
        const auto first = static_cast<unsigned char>(text[lead - 1]);
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (lead - 1 + length > text.size())
            text.resize(lead - 1);
    }
    return text;
}

} // namespace speech
