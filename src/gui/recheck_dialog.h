#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QCheckBox;

// 「未確定を再チェック」: which uncertain kinds to run again, each with how
// many numbers it holds; all ticked at first.
class RecheckDialog : public QDialog {
    Q_OBJECT
public:
    struct Kind {
        QString name;
        int numbers = 0;
    };
    RecheckDialog(const std::vector<Kind>& kinds, QWidget* parent);

    // The kinds ticked; nothing when cancelled.
    static std::optional<std::vector<QString>> ask(const std::vector<Kind>& kinds, QWidget* parent);

private:
    std::vector<QCheckBox*> boxes;
protected:
    void showEvent(QShowEvent* event) override;
};
