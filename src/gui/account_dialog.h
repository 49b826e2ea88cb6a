#pragma once

#include "data/account_record.h"
#include "gui/message_box.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;

// The modal "SIPアカウント登録" dialog ("SIPアカウント編集" for an account
// that exists): four fields with grey placeholders that count as empty; OK
// refuses an empty field, naming it, since a line cannot register without it. Return runs OK and Escape runs Cancel wherever the
// focus is. Its styles are set on the dialog alone, so nothing leaks into
// the main window.
class AccountDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 270;

    // `account` is the record to edit, or null to add a new one.
    AccountDialog(QWidget* parent, const AccountRecord* account);

    // Runs the dialog until it ends (the GUI keeps processing events) and
    // returns the entered record, without status; nothing when cancelled.
    std::optional<AccountRecord> show();

    void ok();
    void cancel();

    void add_placeholder(QLineEdit* entry, const QString& placeholder_text, bool is_password);
    void insert_actual_text(QLineEdit* entry, const QString& text, bool is_password);
    QString get_clean_text(const QLineEdit* entry) const;

    std::optional<AccountRecord> result;
    QString style_sheet;
    // The box that refuses an empty field; a seam so tests need no person.
    ShowMessage show_message;

    QLineEdit* server_entry = nullptr;
    QLineEdit* extension_entry = nullptr;
    QLineEdit* user_entry = nullptr;
    QLineEdit* password_entry = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* ok_button = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override; // the window's close control and Escape

private:
    QLineEdit* add_row(int row, const QString& label, const QString& placeholder, bool is_password);
    void place_over_parent(QWidget* parent);
};
