#pragma once

#include "data/account_record.h"

#include <QGroupBox>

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
    // pick a row while waiting.
    void set_editable(bool editable, bool selectable);

    void add_account();
    void edit_account();
    void delete_account();

private:
    void refresh_account_tree();
    void save_accounts();

    SettingsManager& settings;
    AccountList accounts_;
    QTreeWidget* account_tree = nullptr;
    QPushButton* add_account_button = nullptr;
    QPushButton* edit_account_button = nullptr;
    QPushButton* delete_account_button = nullptr;
};
