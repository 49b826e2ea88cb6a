#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

// One keyword list as the dialog shows it.
struct KeywordRow {
    std::string key;     // its settings key: names its field too ("{key}_entry")
    std::string title;   // "番号変更ワード"
    std::string text;    // comma-separated keywords; empty turns the class off
};

// The modal 「キーワード設定」 dialog: one field per announcement class, in
// the order the classes are tried. Return runs OK and Escape runs Cancel.
class KeywordDialog : public QDialog {
    Q_OBJECT
public:
    KeywordDialog(QWidget* parent, std::vector<KeywordRow> rows);

    // Runs the dialog until it ends; the rows as edited, nothing when cancelled.
    std::optional<std::vector<KeywordRow>> show();

    void ok();
    void cancel();

    QLineEdit* entry(const std::string& key) const;
    QPushButton* ok_button = nullptr;
    QPushButton* cancel_button = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    std::vector<KeywordRow> rows_;
    std::vector<QLineEdit*> entries_;
    std::optional<std::vector<KeywordRow>> result_;
};
