#include "gui/keyword_dialog.h"
#include "gui/message_box.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

KeywordDialog::KeywordDialog(QWidget* parent, std::vector<KeywordRow> rows) : QDialog(parent), rows_(std::move(rows))
{
    setWindowTitle("キーワード設定");
    setModal(true);
    setStyleSheet("QDialog { background: #FFFFFF; } QLabel { font-family: 'Yu Gothic UI'; font-size: 9pt; }");

    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel("聞こえた言葉に、上の行から順にキーワードを探します。最初に見つかった分類で判定します。\n"
                            "キーワードは「,」で区切ります。空欄の分類は判定に使いません。",
                            this);
    note->setObjectName("keyword_note");
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int row = static_cast<int>(i);
        auto* label = new QLabel(QString::fromStdString(rows_[i].title), this);
        auto* field = new QLineEdit(QString::fromStdString(rows_[i].text), this);
        field->setObjectName(QString::fromStdString(rows_[i].key + "_entry"));
        field->setMinimumWidth(600);
        label->setBuddy(field);
        grid->addWidget(label, row, 0, Qt::AlignRight);
        grid->addWidget(field, row, 1);
        entries_.push_back(field);
    }
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_button = new QPushButton("キャンセル", this);
    cancel_button->setObjectName("keyword_cancel_button");
    ok_button = new QPushButton("OK", this);
    ok_button->setObjectName("keyword_ok_button");
    ok_button->setDefault(true);
    buttons->addWidget(cancel_button);
    buttons->addWidget(ok_button);
    layout->addLayout(buttons);

    connect(ok_button, &QPushButton::clicked, this, &KeywordDialog::ok);
    connect(cancel_button, &QPushButton::clicked, this, &KeywordDialog::cancel);
}

std::optional<std::vector<KeywordRow>> KeywordDialog::show()
{
    exec();
    return result_;
}

void KeywordDialog::ok()
{
    std::vector<KeywordRow> edited = rows_;
    for (std::size_t i = 0; i < edited.size(); ++i)
        edited[i].text = entries_[i]->text().toStdString();
    result_ = std::move(edited);
    done(QDialog::Accepted);
}

void KeywordDialog::cancel()
{
    result_.reset();
    done(QDialog::Rejected);
}

void KeywordDialog::reject()
{
    cancel();
}

QLineEdit* KeywordDialog::entry(const std::string& key) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].key == key)
            return entries_[i];
    }
    return nullptr;
}

void KeywordDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    keep_clear_of_other_windows(this);
}
