#include "gui/operation_section.h"

#include "gui/section_style.h"
#include "gui/ui_fonts.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

OperationSection::OperationSection(QWidget* parent) : QGroupBox(" 操作 ", parent)
{
    setObjectName("buttons");
    setProperty("section", true);
    setFont(ui_font(UiFamily::SegoeUI, 10, true));
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(2 + 1, 2 + 1, 2 + 1, 2 + 1);
    auto* inner = new QFrame(this);
    inner->setObjectName("buttons_inner");
    outer->addWidget(inner, 0, 0, 1, 5);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(15, 12, 15, 12);
    grid->setHorizontalSpacing(30);

    const QFont plain = ui_font(UiFamily::YuGothicUI, 10);
    const QFont bold = ui_font(UiFamily::YuGothicUI, 10, true);
    csv_button = styled_button("CSV読込", look::plain, plain, inner);
    export_button = styled_button("結果出力", look::plain, plain, inner);
    start_button = styled_button("開始", look::start, bold, inner);
    stop_button = styled_button("停止", look::stop, bold, inner);
    close_button = styled_button("終了", look::plain, plain, inner);
    const char* names[] = {"csv_button", "export_button", "start_button", "stop_button", "close_button"};
    QPushButton* row[] = {csv_button, export_button, start_button, stop_button, close_button};
    for (int column = 0; column < 5; ++column) {
        row[column]->setObjectName(names[column]);
        row[column]->setMinimumWidth(char_width(row[column]->font(), 15) + 8);
        grid->addWidget(row[column], 0, column);
        grid->setColumnStretch(column, 1);
    }
    // Always usable: the model may be looked at or fetched during a run too.
    speech_model_button = styled_button("音声認識モデル", look::plain, plain, inner);
    speech_model_button->setObjectName("speech_model_button");
    speech_model_button->setMinimumWidth(char_width(speech_model_button->font(), 15) + 8);
    grid->addWidget(speech_model_button, 1, 0);
    speech_model_label = new QLabel(inner);
    speech_model_label->setObjectName("speech_model_label");
    speech_model_label->setFont(ui_font(UiFamily::YuGothicUI, 9));
    speech_model_label->setWordWrap(true);
    grid->addWidget(speech_model_label, 1, 1, 1, 4);
    grid->setVerticalSpacing(8);
    connect(speech_model_button, &QPushButton::clicked, this, &OperationSection::speech_model_requested);
    connect(csv_button, &QPushButton::clicked, this, &OperationSection::import_requested);
    connect(export_button, &QPushButton::clicked, this, &OperationSection::export_requested);
    connect(start_button, &QPushButton::clicked, this, &OperationSection::start_requested);
    connect(stop_button, &QPushButton::clicked, this, &OperationSection::stop_requested);
    connect(close_button, &QPushButton::clicked, this, &OperationSection::close_requested);
}

void OperationSection::set_speech_model_state(const QString& text, bool usable)
{
    speech_model_label->setText(text);
    speech_model_label->setStyleSheet(usable ? QString() : QString("color: #b00020;"));
}

void OperationSection::set_calling(bool calling)
{
    stop_button->setEnabled(calling);
    // These four are the exact opposite of Stop. A disabled button emits no click, so its request
    // signal cannot fire from a press.
    for (QPushButton* button : {csv_button, export_button, start_button, close_button})
        button->setEnabled(!calling);
}
