#include "gui/recheck_dialog.h"

#include "engine/campaign/recheck_selection.h"
#include "gui/message_box.h"
#include "gui/ui_fonts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

RecheckDialog::RecheckDialog(const std::vector<Kind>& kinds, QWidget* parent) : QDialog(parent)
{
    setObjectName("recheck_dialog");
    setWindowTitle("未確定を再チェック");
    setFont(ui_font(UiFamily::YuGothicUI, 10));
    auto* column = new QVBoxLayout(this);
    auto* text = new QLabel(QString("もう一度チェックする番号の判定を選んでください（番号ごとの最新の結果）。\n%1")
                                .arg(QString::fromUtf8(recheck::kEarlierRowsKept.data(),
                                                       static_cast<qsizetype>(recheck::kEarlierRowsKept.size()))),
                            this);
    text->setWordWrap(true);
    column->addWidget(text);
    for (const Kind& kind : kinds) {
        auto* box = new QCheckBox(QString("%1（%2件）").arg(kind.name).arg(kind.numbers), this);
        box->setProperty("kind", kind.name);
        box->setChecked(kind.numbers > 0);
        box->setEnabled(kind.numbers > 0);
        boxes.push_back(box);
        column->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("再チェック開始");
    buttons->button(QDialogButtonBox::Cancel)->setText("キャンセル");
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::optional<std::vector<QString>> RecheckDialog::ask(const std::vector<Kind>& kinds, QWidget* parent)
{
    RecheckDialog dialog(kinds, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::vector<QString> chosen;
    for (QCheckBox* box : dialog.boxes)
        if (box->isChecked())
            chosen.push_back(box->property("kind").toString());
    return chosen;
}

void RecheckDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    keep_clear_of_other_windows(this);
}
