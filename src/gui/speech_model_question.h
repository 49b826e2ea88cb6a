#pragma once

#include <QString>

class QWidget;

// What the operator chose at Start when no model can be used.
struct SpeechModelAnswer {
    enum class Choice {
        cancel,          // no run
        download,        // fetch the model from the hub
        choose,          // a folder or .zip of the operator's
        without_speech,  // run now, nothing transcribed
    };
    Choice choice = Choice::cancel;
    bool never_again = false;   // with without_speech: do not ask in this folder again
};

// The question box: 「ダウンロード」, 「フォルダ/ZIPを選ぶ」, 「音声認識なしで続ける」
// and キャンセル, with "このフォルダでは今後確認しない".
SpeechModelAnswer ask_speech_model_question(QWidget* parent, const QString& title, const QString& text);
