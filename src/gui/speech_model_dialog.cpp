#include "gui/speech_model_dialog.h"

#include "gui/message_box.h"
#include "gui/ui_fonts.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

SpeechModelDialog::SpeechModelDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("speech_model_dialog");
    setWindowTitle("音声認識モデル");
    setFont(ui_font(UiFamily::YuGothicUI, 9));
    auto* layout = new QVBoxLayout(this);

    summary = new QLabel(this);
    summary->setObjectName("model_summary");
    summary->setWordWrap(true);
    summary->setFont(ui_font(UiFamily::YuGothicUI, 10, true));
    layout->addWidget(summary);

    table = new QTableWidget(0, 3, this);
    table->setObjectName("model_table");
    table->setAccessibleName("音声認識モデルの状態");
    table->setHorizontalHeaderLabels({"モデル", "状態", "フォルダ"});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(true);
    table->setMinimumWidth(900);
    layout->addWidget(table);

    auto* actions = new QHBoxLayout;
    auto* choice_label = new QLabel("モデル:", this);
    model_choice = new QComboBox(this);
    model_choice->setObjectName("model_choice");
    model_choice->setAccessibleName("ダウンロードするモデル");
    choice_label->setBuddy(model_choice);
    download_button = new QPushButton("ダウンロード", this);
    download_button->setObjectName("model_download_button");
    choose_button = new QPushButton("フォルダ/ZIPを選ぶ", this);
    choose_button->setObjectName("model_choose_button");
    auto* menu = new QMenu(choose_button);
    QAction* folder_action = menu->addAction("モデルのフォルダを選ぶ…");
    folder_action->setObjectName("choose_folder_action");
    QAction* zip_action = menu->addAction("モデルのZIPファイルを選ぶ…");
    zip_action->setObjectName("choose_zip_action");
    choose_button->setMenu(menu);
    cancel_button = new QPushButton("中止", this);
    cancel_button->setObjectName("model_cancel_button");
    cancel_button->setEnabled(false);
    actions->addWidget(choice_label);
    actions->addWidget(model_choice, 1);
    actions->addWidget(download_button);
    actions->addWidget(choose_button);
    actions->addWidget(cancel_button);
    layout->addLayout(actions);

    bar = new QProgressBar(this);
    bar->setObjectName("model_progress");
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    progress_label = new QLabel(" ", this);
    progress_label->setObjectName("model_progress_label");
    layout->addWidget(progress_label);
    outcome = new QLabel(this);
    outcome->setObjectName("model_outcome");
    outcome->setWordWrap(true);
    outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(outcome);

    ask_check = new QCheckBox("開始時にモデルがなければ確認する", this);
    ask_check->setObjectName("ask_speech_model_check");
    layout->addWidget(ask_check);

    auto* close_box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close_box->button(QDialogButtonBox::Close)->setText("閉じる");
    close_box->button(QDialogButtonBox::Close)->setObjectName("model_close_button");
    layout->addWidget(close_box);

    connect(close_box, &QDialogButtonBox::rejected, this, &SpeechModelDialog::reject);
    connect(download_button, &QPushButton::clicked, this, [this] { emit download_requested(chosen_model()); });
    connect(folder_action, &QAction::triggered, this, [this] { choose(true); });
    connect(zip_action, &QAction::triggered, this, [this] { choose(false); });
    connect(cancel_button, &QPushButton::clicked, this, [this] {
        cancel_button->setEnabled(false);
        progress_label->setText("中止しています…");
        emit cancel_requested();
    });
    connect(ask_check, &QCheckBox::toggled, this, [this](bool ask) { emit ask_at_start_changed(ask); });

    choose_path = [this](bool folder) {
        if (folder)
            return QFileDialog::getExistingDirectory(this, "音声認識モデルのフォルダを選ぶ");
        return QFileDialog::getOpenFileName(this, "音声認識モデルのZIPファイルを選ぶ", QString(),
                                            "ZIPファイル (*.zip);;すべてのファイル (*)");
    };
}

void SpeechModelDialog::set_models(const std::vector<ModelRow>& rows)
{
    const QString chosen = chosen_model();
    table->setRowCount(static_cast<int>(rows.size()));
    model_choice->clear();
    QString in_use;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const ModelRow& row = rows[i];
        const QString cells[] = {row.title, row.state, row.folder};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            table->setItem(i, column, item);
        }
        model_choice->addItem(row.title, row.id);
        if (row.usable && in_use.isEmpty())
            in_use = row.title;
    }
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    // As tall as its rows: the catalog is short.
    int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
    for (int i = 0; i < table->rowCount(); ++i)
        height += table->rowHeight(i);
    table->setFixedHeight(height + table->horizontalScrollBar()->sizeHint().height());
    if (!chosen.isEmpty())
        choose_model(chosen);
    summary->setText(in_use.isEmpty() ? "使える音声認識モデルがありません。ダウンロードするか、入手済みのフォルダ/ZIPを選んでください。"
                                      : QString("使用するモデル: %1").arg(in_use));
}

void SpeechModelDialog::set_ask_at_start(bool ask)
{
    const QSignalBlocker quiet(ask_check);
    ask_check->setChecked(ask);
}

void SpeechModelDialog::set_busy(bool busy)
{
    busy_ = busy;
    download_button->setEnabled(!busy);
    choose_button->setEnabled(!busy);
    model_choice->setEnabled(!busy);
    cancel_button->setEnabled(busy);
    if (busy) {
        outcome->clear();
        bar->setValue(0);
        progress_label->setText("開始しています…");
    }
}

void SpeechModelDialog::set_progress(const QString& stage, std::uint64_t done, std::uint64_t total, const QString& text)
{
    if (total == 0) {
        bar->setRange(0, 0);   // busy indicator while the length is unknown
    } else {
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(done * 1000 / total));
    }
    progress_label->setText(stage + ": " + text);
}

void SpeechModelDialog::show_outcome(bool ok, const QString& message)
{
    set_busy(false);
    bar->setRange(0, 1000);
    if (!ok)
        bar->setValue(0);
    else
        bar->setValue(1000);
    progress_label->setText(ok ? "完了" : "失敗");
    outcome->setText((ok ? "✅ " : "❌ ") + message);
}

QString SpeechModelDialog::chosen_model() const
{
    return model_choice->currentData().toString();
}

void SpeechModelDialog::choose_model(const QString& id)
{
    const int index = model_choice->findData(id);
    if (index >= 0)
        model_choice->setCurrentIndex(index);
}

void SpeechModelDialog::choose(bool folder)
{
    const QString path = choose_path ? choose_path(folder) : QString();
    if (!path.isEmpty())
        emit install_requested(path);
}

void SpeechModelDialog::closeEvent(QCloseEvent* event)
{
    // Closing does not leave an install running unseen: it is cancelled.
    if (busy_)
        emit cancel_requested();
    QDialog::closeEvent(event);
}

void SpeechModelDialog::reject()
{
    if (busy_)
        emit cancel_requested();
    QDialog::reject();
}

void SpeechModelDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    keep_clear_of_other_windows(this);
}
