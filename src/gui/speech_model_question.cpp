#include "gui/speech_model_question.h"

#include "gui/message_box.h"
#include "gui/symbol_text.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

SpeechModelAnswer ask_speech_model_question(QWidget* parent, const QString& title, const QString& text)
{
    PlacedMessageBox box(QMessageBox::Question, title, plain_symbols(text), QMessageBox::NoButton, parent);
    box.setObjectName("speech_model_question");
    QPushButton* download = box.addButton("ダウンロード", QMessageBox::AcceptRole);
    download->setObjectName("download_button");
    QPushButton* choose = box.addButton("フォルダ/ZIPを選ぶ", QMessageBox::ActionRole);
    choose->setObjectName("choose_button");
    QPushButton* without = box.addButton("音声認識なしで続ける", QMessageBox::YesRole);
    without->setObjectName("without_speech_button");
    QPushButton* cancel = box.addButton("キャンセル", QMessageBox::RejectRole);
    cancel->setObjectName("cancel_button");
    box.setDefaultButton(download);
    box.setEscapeButton(cancel);
    auto* never = new QCheckBox("このフォルダでは今後確認しない", &box);
    never->setObjectName("never_again_check");
    box.setCheckBox(never);
    box.exec();
    SpeechModelAnswer answer;
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == download)
        answer.choice = SpeechModelAnswer::Choice::download;
    else if (clicked == choose)
        answer.choice = SpeechModelAnswer::Choice::choose;
    else if (clicked == without)
        answer.choice = SpeechModelAnswer::Choice::without_speech;
    // Only a start without the model is remembered.
    answer.never_again = answer.choice == SpeechModelAnswer::Choice::without_speech && never->isChecked();
    return answer;
}
