// The account section of the main window: the table of SIP accounts and its
// add, edit and delete buttons.
#include "gui/account_dialog.h"
#include "gui/gui.h"
#include "data/settings.h"
#include "gui/ui_fonts.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <iostream>

namespace {

struct Column {
    const char* heading;
    int width;
    Qt::Alignment align;
};

const Column kColumns[] = {
    {"サーバーアドレス", 280, Qt::AlignLeft},
    {"内線", 90, Qt::AlignHCenter},
    {"SIPアカウント", 190, Qt::AlignLeft},
    {"パスワード", 190, Qt::AlignLeft},
};
constexpr int kVisibleRows = 6;

QString masked(const std::string& password)
{
    // One "*" per character, never the password itself.
    return QString(QString::fromStdString(password).toUcs4().size(), QChar('*'));
}

QWidget* padded(QWidget* parent, QWidget* child, QMargins margins, Qt::Alignment align = {})
{
    auto* cell = new QWidget(parent);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(margins);
    layout->addWidget(child, 0, align);
    return cell;
}

} // namespace

void MainWindow::create_account_section()
{
    auto* grid = static_cast<QGridLayout*>(sip->layout());
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);

    account_tree = new QTreeWidget(sip);
    account_tree->setObjectName("account_tree");
    account_tree->setRootIsDecorated(false);
    account_tree->setItemsExpandable(false);
    account_tree->setUniformRowHeights(true);
    account_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    account_tree->setFont(ui_font(UiFamily::SegoeUI, 9));
    // No scroll bar of its own: six rows show, the wheel and keys scroll the rest.
    account_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    account_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    account_tree->setColumnCount(4);
    QStringList headings;
    int total_width = 0;
    for (const Column& column : kColumns) {
        headings << column.heading;
        total_width += column.width;
    }
    account_tree->setHeaderLabels(headings);
    QHeaderView* header = account_tree->header();
    header->setFont(ui_font(UiFamily::YuGothicUI, 9, true));
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    for (int i = 0; i < 4; ++i)
        account_tree->setColumnWidth(i, kColumns[i].width);

    // Six rows high, measured on a sample row.
    account_tree->addTopLevelItem(new QTreeWidgetItem(QStringList{"0", "0", "0", "0"}));
    const int row_height = std::max(account_tree->sizeHintForRow(0), QFontMetrics(account_tree->font()).height() + 4);
    account_tree->clear();
    const int frame = 2 * account_tree->frameWidth();
    account_tree->setFixedHeight(header->sizeHint().height() + kVisibleRows * row_height + frame);
    account_tree->setMinimumWidth(total_width + frame);
    grid->addWidget(padded(sip, account_tree, {15, 15, 15, 15}), 0, 0, 1, 4);

    button_frame = new QFrame(sip);
    button_frame->setObjectName("button_frame");
    button_frame->setStyleSheet("QFrame#button_frame { background: #F8F9FA; }");
    auto* row = new QHBoxLayout(button_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto make_button = [this](const QString& text) {
        auto* button = new QPushButton(text, button_frame);
        button->setProperty("ttkStyle", "TButton");
        button->setFont(ui_font(UiFamily::YuGothicUI, 10));
        button->setFocusPolicy(Qt::TabFocus);
        button->setMinimumWidth(QFontMetrics(button->font()).averageCharWidth() * 12 + 8);
        return button;
    };
    add_account_button = make_button("＋ 追加");
    edit_account_button = make_button("編集");
    delete_account_button = make_button("削除");
    row->addWidget(add_account_button);
    row->addSpacing(5 + 5);
    row->addWidget(edit_account_button);
    row->addSpacing(5 + 5);
    row->addWidget(delete_account_button);
    row->addSpacing(5);
    grid->addWidget(padded(sip, button_frame, {15, 0, 15, 15}, Qt::AlignLeft), 1, 0, 1, 4);

    connect(add_account_button, &QPushButton::clicked, this, &MainWindow::add_account);
    connect(edit_account_button, &QPushButton::clicked, this, &MainWindow::edit_account);
    connect(delete_account_button, &QPushButton::clicked, this, &MainWindow::delete_account);
}

void MainWindow::refresh_account_tree()
{
    account_tree->clear();
    for (const AccountRecord& record : accounts) {
        auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(record.server),
                                                     QString::fromStdString(record.extension),
                                                     QString::fromStdString(record.user), masked(record.password)});
        for (int i = 0; i < 4; ++i)
            item->setTextAlignment(i, kColumns[i].align | Qt::AlignVCenter);
        account_tree->addTopLevelItem(item);
    }
}

void MainWindow::save_accounts()
{
    settings.set_accounts(accounts);
    try {
        settings.save();
    } catch (const std::exception& e) {
        // The list keeps the change; the next successful save writes it.
        std::cerr << "[MainWindow] saving the accounts failed: " << e.what() << std::endl;
    }
}

namespace {

// The table position of the first selected row, or -1.
int first_selected_row(QTreeWidget* tree)
{
    int first = -1;
    for (QTreeWidgetItem* item : tree->selectedItems()) {
        const int index = tree->indexOfTopLevelItem(item);
        if (index >= 0 && (first < 0 || index < first))
            first = index;
    }
    return first;
}

} // namespace

void MainWindow::add_account()
{
    AccountDialog dialog(this, nullptr);
    std::optional<AccountRecord> record = dialog.show();
    if (!record)
        return;
    record->status = "未登録";
    accounts.push_back(std::move(*record));
    refresh_account_tree();
    save_accounts();
}

void MainWindow::edit_account()
{
    const int index = first_selected_row(account_tree);
    if (index < 0 || index >= static_cast<int>(accounts.size()))
        return;
    AccountDialog dialog(this, &accounts[index]);
    std::optional<AccountRecord> record = dialog.show();
    if (!record)
        return;
    AccountRecord& old = accounts[index];
    record->status = old.status;
    // Members of the stored record that this program does not know survive an edit.
    record->source = old.source;
    old = std::move(*record);
    refresh_account_tree();
    save_accounts();
}

void MainWindow::delete_account()
{
    const int index = first_selected_row(account_tree);
    if (index < 0 || index >= static_cast<int>(accounts.size()))
        return;
    accounts.erase(accounts.begin() + index);
    refresh_account_tree();
    save_accounts();
}
