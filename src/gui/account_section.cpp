// The account section of the main window: the table of SIP accounts and its
// add, edit and delete buttons.
#include "gui/account_section.h"

#include "data/settings.h"
#include "gui/account_dialog.h"
#include "gui/message_box.h"
#include "gui/section_style.h"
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
    {kAccountFieldNames[0], 220, Qt::AlignLeft},
    {kAccountFieldNames[1], 70, Qt::AlignHCenter},
    {kAccountFieldNames[2], 150, Qt::AlignLeft},
    {kAccountFieldNames[3], 110, Qt::AlignLeft},
    {"登録状態", 200, Qt::AlignLeft},
};
constexpr int kStateColumn = 4;
constexpr int kColumnCount = 5;
constexpr int kVisibleRows = 6;

// toUcs4() counts code points, not UTF-16 units, so a character outside the basic plane still
// gives one star; an empty password gives an empty cell.
QString masked(const std::string& password)
{
    // One "*" per character, never the password itself.
    return QString(QString::fromStdString(password).toUcs4().size(), QChar('*'));
}

} // namespace

AccountSection::AccountSection(SettingsManager& settings_, QWidget* parent)
    : QGroupBox(" SIPアカウント一覧 ", parent), settings(settings_)
{
    setObjectName("sip");
    setProperty("section", true);
    setFont(ui_font(UiFamily::SegoeUI, 10, true));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);

    account_tree = new QTreeWidget(this);
    account_tree->setObjectName("account_tree");
    account_tree->setAccessibleName("SIPアカウント一覧");
    account_tree->setRootIsDecorated(false);
    account_tree->setItemsExpandable(false);
    account_tree->setUniformRowHeights(true);
    account_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    account_tree->setFont(ui_font(UiFamily::SegoeUI, 9));
    // No scroll bar of its own: six rows show, the wheel and keys scroll the rest.
    account_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    account_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    account_tree->setColumnCount(kColumnCount);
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
    for (int i = 0; i < kColumnCount; ++i)
        account_tree->setColumnWidth(i, kColumns[i].width);

    // Six rows high, measured on a sample row.
    account_tree->addTopLevelItem(new QTreeWidgetItem(QStringList{"0", "0", "0", "0", "0"}));
    const int row_height = std::max(account_tree->sizeHintForRow(0), QFontMetrics(account_tree->font()).height() + 4);
    account_tree->clear();
    const int frame = 2 * account_tree->frameWidth();
    account_tree->setFixedHeight(header->sizeHint().height() + kVisibleRows * row_height + frame);
    account_tree->setMinimumWidth(total_width + frame);
    grid->addWidget(padded(this, account_tree, 15, 15, 15, 15), 0, 0, 1, 4);

    auto* button_frame = new QFrame(this);
    button_frame->setObjectName("button_frame");
    button_frame->setStyleSheet("QFrame#button_frame { background: #F8F9FA; }");
    auto* row = new QHBoxLayout(button_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto make_button = [button_frame](const QString& text) {
        auto* button = styled_button(text, look::plain, ui_font(UiFamily::YuGothicUI, 10), button_frame);
        button->setMinimumWidth(char_width(button->font(), 12) + 8);
        return button;
    };
    add_account_button = make_button("＋ 追加");
    add_account_button->setObjectName("add_account_button");
    edit_account_button = make_button("編集");
    edit_account_button->setObjectName("edit_account_button");
    delete_account_button = make_button("削除");
    delete_account_button->setObjectName("delete_account_button");
    row->addWidget(add_account_button);
    row->addSpacing(5 + 5);
    row->addWidget(edit_account_button);
    row->addSpacing(5 + 5);
    row->addWidget(delete_account_button);
    row->addSpacing(5);
    grid->addWidget(padded(this, button_frame, 15, 0, 15, 15, Qt::AlignLeft), 1, 0, 1, 4);

    connect(add_account_button, &QPushButton::clicked, this, &AccountSection::add_account);
    connect(edit_account_button, &QPushButton::clicked, this, &AccountSection::edit_account);
    connect(delete_account_button, &QPushButton::clicked, this, &AccountSection::delete_account);
    // A row that takes no selection still reports the click.
    connect(account_tree, &QTreeWidget::itemClicked, this, [this] { explain_lock(); });
    confirm = [this](const QString& title, const QString& text) {
        return ask_yes_no_box(this, title, text, false);
    };
}

// Replaces the list and the table without saving; the add, edit and delete paths below do save.
void AccountSection::set_accounts(AccountList accounts)
{
    accounts_ = std::move(accounts);
    refresh_account_tree();
}

// Three states come out of the two flags. Editable and selectable is normal use. Editable but not
// selectable locks the rows yet leaves the buttons enabled, so that a click can explain why. Not
// editable disables the buttons and selection whatever selectable says, and no lock message
// appears.
void AccountSection::set_editable(bool editable, bool selectable)
{
    for (QPushButton* button : {add_account_button, edit_account_button, delete_account_button})
        button->setEnabled(editable);
    account_tree->setSelectionMode(editable && selectable ? QAbstractItemView::SingleSelection
                                                          : QAbstractItemView::NoSelection);
    rows_locked = editable && !selectable;
}

// Returns the lock state even when show_message is unset, so edit and delete stay blocked without
// a message box.
bool AccountSection::explain_lock()
{
    if (!rows_locked)
        return false;
    if (show_message)
        show_message(MessageKind::information, "アカウントの編集",
                     "電話番号リストのチェックがすべて完了したため、アカウントの編集と削除はロックされています。\n\n"
                     "「CSV読込」で新しいリストを読み込むと、また編集・削除できます。");
    return true;
}

void AccountSection::refresh_account_tree()
{
    account_tree->clear();
    registrations.resize(accounts_.size());
    for (std::size_t i = 0; i < accounts_.size(); ++i) {
        const AccountRecord& record = accounts_[i];
        auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(record.server),
                                                     QString::fromStdString(record.extension),
                                                     QString::fromStdString(record.user), masked(record.password),
                                                     registrations[i].text()});
        for (int c = 0; c < kColumnCount; ++c)
            item->setTextAlignment(c, kColumns[c].align | Qt::AlignVCenter);
        // The whole reason, however narrow the column.
        item->setToolTip(kStateColumn, registrations[i].text());
        account_tree->addTopLevelItem(item);
    }
}

QString AccountSection::Registration::text() const
{
    QString shown = state.isEmpty() ? QString("未登録") : state;
    if (!last_failure.isEmpty() && !shown.startsWith("登録失敗"))
        shown += QString("（前回の失敗: %1）").arg(last_failure);
    return shown;
}

void AccountSection::show_line_state(int line, const LineState& state)
{
    if (line < 0 || line >= static_cast<int>(accounts_.size()))
        return;
    registrations.resize(accounts_.size());
    Registration& r = registrations[static_cast<std::size_t>(line)];
    const QString reason = QString::fromStdString(state.reason);
    switch (state.kind) {
    case LineState::Kind::registering:
        r.state = "登録中";
        break;
    case LineState::Kind::idle:
    case LineState::Kind::calling:
        r.state = "登録済";
        break;
    case LineState::Kind::out:
        r.state = reason.isEmpty() ? QString("停止") : QString("停止: %1").arg(reason);
        if (!reason.isEmpty())
            r.last_failure = reason;
        break;
    case LineState::Kind::failed:
        r.state = reason.isEmpty() ? QString("登録失敗") : QString("登録失敗: %1").arg(reason);
        r.last_failure = reason.isEmpty() ? QString("登録失敗") : reason;
        break;
    }
    if (QTreeWidgetItem* item = account_tree->topLevelItem(line)) {
        item->setText(kStateColumn, r.text());
        item->setToolTip(kStateColumn, r.text());
    }
}

const AccountSection::Registration& AccountSection::registration(int line) const
{
    static const Registration none;
    return line >= 0 && line < static_cast<int>(registrations.size()) ? registrations[static_cast<std::size_t>(line)]
                                                                       : none;
}

// Hands the list to the settings before writing them. A std::exception from the write goes to
// standard error and not to the caller, so the list operation still finishes.
void AccountSection::save_accounts()
{
    settings.set_accounts(accounts_);
    try {
        settings.save();
    } catch (const std::exception& e) {
        // The list keeps the change; the next successful save writes it.
        std::cerr << "[AccountSection] saving the accounts failed: " << e.what() << std::endl;
    }
}

namespace {

// The table position of the first selected row, or -1.
int first_selected_row(QTreeWidget* tree)
{
    // Rows are compared by position, so the order of selectedItems() does not matter; with nothing
    // selected the loop does not run and -1 comes back.
    int first = -1;
    for (QTreeWidgetItem* item : tree->selectedItems()) {
        const int index = tree->indexOfTopLevelItem(item);
        if (index >= 0 && (first < 0 || index < first))
            first = index;
    }
    return first;
}

} // namespace

void AccountSection::add_account()
{
    AccountDialog dialog(this, nullptr);
    if (show_message)
        dialog.show_message = show_message;
    std::optional<AccountRecord> record = dialog.show();
    if (!record)
        return;
    record->status = "未登録";
    accounts_.push_back(std::move(*record));
    refresh_account_tree();
    save_accounts();
}

void AccountSection::edit_account()
{
    if (explain_lock())
        return;
    const int index = first_selected_row(account_tree);
    if (index < 0 || index >= static_cast<int>(accounts_.size()))
        return;
    AccountDialog dialog(this, &accounts_[index]);
    if (show_message)
        dialog.show_message = show_message;
    std::optional<AccountRecord> record = dialog.show();
    if (!record)
        return;
    AccountRecord& old = accounts_[index];
    record->status = old.status;
    // Members of the stored record that this program does not know survive an edit.
    record->source = old.source;
    old = std::move(*record);
    refresh_account_tree();
    save_accounts();
}

void AccountSection::delete_account()
{
    if (explain_lock())
        return;
    const int index = first_selected_row(account_tree);
    if (index < 0 || index >= static_cast<int>(accounts_.size()))
        return;
    const AccountRecord& doomed = accounts_[static_cast<std::size_t>(index)];
    const QString question = QString("SIPアカウント %1（%2 / %3）を削除しますか？")
                                 .arg(index + 1)
                                 .arg(QString::fromStdString(doomed.user), QString::fromStdString(doomed.server));
    if (!confirm("アカウントの削除", question))
        return;
    accounts_.erase(accounts_.begin() + index);
    if (index < static_cast<int>(registrations.size()))
        registrations.erase(registrations.begin() + index);
    refresh_account_tree();
    save_accounts();
}
