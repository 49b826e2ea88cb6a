#pragma once

#include <QGroupBox>

class QPushButton;

// The operation section "操作": import, export, Start, Stop and close. The
// buttons only announce a press; the controller decides.
class OperationSection : public QGroupBox {
    Q_OBJECT
public:
    explicit OperationSection(QWidget* parent = nullptr);

    // Calling: only Stop; waiting: everything but Stop.
    void set_calling(bool calling);
    // The line beside 音声認識モデル: which model, or why none can be used.
    void set_speech_model_state(const QString& text, bool usable);

signals:
    void import_requested();
    void export_requested();
    void start_requested();
    void stop_requested();
    void close_requested();
    void speech_model_requested();

private:
    QPushButton* csv_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* close_button = nullptr;
    QPushButton* speech_model_button = nullptr;
    class QLabel* speech_model_label = nullptr;
};
