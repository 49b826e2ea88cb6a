#include "gui/results_actions.h"

#include "engine/campaign/recheck_selection.h"
#include "gui/section_style.h"
#include "gui/ui_fonts.h"

#include <QHBoxLayout>
#include <QPushButton>

ResultsActions::ResultsActions(QWidget* parent) : QWidget(parent)
{
    setObjectName("results_actions");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(15);
    const QFont plain = ui_font(UiFamily::YuGothicUI, 10);
    export_with_list_button = styled_button("元のリストに結果を付けて出力", look::plain, plain, this);
    export_with_list_button->setObjectName("export_with_list_button");
    export_with_list_button->setToolTip("読み込んだリストをそのまま（列・行・文字コード）出力し、判定・理由・日時を付けます。"
                                        "絞り込み中はその判定の行だけを出力します。");
    recheck_button = styled_button("未確定を再チェック", look::plain, plain, this);
    recheck_button->setObjectName("recheck_button");
    recheck_button->setToolTip(QString::fromStdString(recheck::uncertain_kinds_text() + " の番号をもう一度チェックします。" +
                                                      std::string(recheck::kEarlierRowsKept)));
    for (QPushButton* button : {export_with_list_button, recheck_button}) {
        // The whole text, whatever the font.
        button->setMinimumWidth(button->sizeHint().width() + char_width(button->font(), 2));
        row->addWidget(button);
    }
    connect(export_with_list_button, &QPushButton::clicked, this, &ResultsActions::export_with_list_requested);
    connect(recheck_button, &QPushButton::clicked, this, &ResultsActions::recheck_requested);
}

void ResultsActions::set_calling(bool calling)
{
    export_with_list_button->setEnabled(!calling);
    recheck_button->setEnabled(!calling);
}
