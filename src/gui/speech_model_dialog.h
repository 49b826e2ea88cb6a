#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// "音声認識モデル": the state of each model folder, a download from the hub
// with its progress and a cancel, a folder or .zip of the operator's, and
// whether Start asks when no model is there. Only announces what the
// operator asks for; the controller does it and reports back.
class SpeechModelDialog : public QDialog {
    Q_OBJECT
public:
    struct ModelRow {
        QString id;
        QString title;
        QString state;     // "インストール済み", "なし", "使えません（…）"
        QString folder;
        bool usable = false;
    };

    explicit SpeechModelDialog(QWidget* parent = nullptr);

    void set_models(const std::vector<ModelRow>& rows);
    void set_ask_at_start(bool ask);
    // While an install runs only Cancel is offered.
    void set_busy(bool busy);
    bool busy() const { return busy_; }
    void set_progress(const QString& stage, std::uint64_t done, std::uint64_t total, const QString& text);
    void show_outcome(bool ok, const QString& message);

    QString chosen_model() const;
    void choose_model(const QString& id);

    // Seam for the file choosers: a folder (true) or a .zip; empty when cancelled.
    std::function<QString(bool folder)> choose_path;

signals:
    void download_requested(const QString& model_id);
    void install_requested(const QString& path);
    void cancel_requested();
    void ask_at_start_changed(bool ask);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void choose(bool folder);

    QTableWidget* table = nullptr;
    QLabel* summary = nullptr;
    QComboBox* model_choice = nullptr;
    QPushButton* download_button = nullptr;
    QPushButton* choose_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* progress_label = nullptr;
    QLabel* outcome = nullptr;
    QCheckBox* ask_check = nullptr;
    bool busy_ = false;
};
