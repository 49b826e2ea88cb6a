#pragma once

#include "data/account_record.h"
#include "engine/lines/line_state.h"
#include "gui/message_box.h"

#include <QGroupBox>
#include <QString>

#include <functional>
#include <vector>

class QPushButton;
class QTreeWidget;
class SettingsManager;

// The account section: the table of SIP accounts with its add, edit and
// delete buttons. Every change is saved to the settings at once.
class AccountSection : public QGroupBox {
    Q_OBJECT
public:
    AccountSection(SettingsManager& settings, QWidget* parent = nullptr);

    void set_accounts(AccountList accounts);
    const AccountList& accounts() const { return accounts_; }

    // While calling the list cannot change; `selectable` lets the operator
    // pick a row while waiting. Once the list is done (editable, not
    // selectable) a click on a row, 編集 or 削除 says why and what unlocks it.
    void set_editable(bool editable, bool selectable);

    void add_account();
    void edit_account();
    void delete_account();

    // What a run tells of line `line` (the account at that place): its
    // registration state, and the reason of its last failure, kept.
    void show_line_state(int line, const LineState& state);
    struct Registration {
        QString state;         // "" before any run: 未登録
        QString last_failure;
        QString text() const;
    };
    const Registration& registration(int line) const;

    // The seams for the boxes, so tests need no person.
    ShowMessage show_message;
    // 削除's question; true deletes.
    std::function<bool(const QString& title, const QString& text)> confirm;

private:
    // Whether the list is done and the rows are locked; says so when they are.
    bool explain_lock();

    void refresh_account_tree();
    void save_accounts();

    SettingsManager& settings;
    AccountList accounts_;
    QTreeWidget* account_tree = nullptr;
    QPushButton* add_account_button = nullptr;
    QPushButton* edit_account_button = nullptr;
    QPushButton* delete_account_button = nullptr;
    bool rows_locked = false;
    std::vector<Registration> registrations;   // beside accounts_
};
