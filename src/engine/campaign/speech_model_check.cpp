#include "engine/campaign/speech_model_check.h"

#include "speech/speech_model.h"

std::optional<StartRefusal> check_speech_model(speech::SharedModel& model)
{
    try {
        model.get();
    } catch (const speech::SpeechError& e) {
        return StartRefusal{"音声認識モデルエラー",
                            std::string("❌ 音声認識モデルを読み込めません。\n") + e.what() + "\n\n音声認識モデル「" +
                                speech::SharedModel::default_directory().string() +
                                "」を作業フォルダに配置してから開始してください。\n"
                                "brenvik-cli model fetch で入手できます。"};
    }
    return std::nullopt;
}
