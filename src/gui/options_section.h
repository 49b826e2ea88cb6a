#pragma once

#include <QGroupBox>

#include <string>

class QLineEdit;
class QPushButton;
class SettingsManager;
class SoundSection;

// The option fields as typed, untrimmed.
struct OptionFields {
    std::string timeout;        // ring timeout in seconds
    std::string end_time;       // "HH:MM"
    std::string not_service;    // the three keyword lists, comma-separated
    std::string number_error;
    std::string voicemail;
};

// A field of the section a Start can refuse.
enum class OptionField { timeout, end_time };

// The options section "チェック条件": the ring timeout, the end time, the
// three keyword lists, the button to every class's list and the
// announcement and retention row.
class OptionsSection : public QGroupBox {
    Q_OBJECT
public:
    OptionsSection(SettingsManager& settings, QWidget* parent = nullptr);

    OptionFields fields() const;
    void set_fields(const OptionFields& fields);
    // While calling the timeout and the end time cannot change.
    void set_times_editable(bool editable);
    // The field's editor, for the window to scroll to.
    QWidget* editor(OptionField field) const;
    // Focuses the field with its text selected, ready to be typed over.
    void focus_field(OptionField field);

    SoundSection& sound() { return *sound_; }

signals:
    // The operator asked for the 「キーワード設定」 dialog.
    void keywords_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void force_clean_time_input();

    QLineEdit* timeout_entry = nullptr;
    QLineEdit* endtime_entry = nullptr;
    QLineEdit* not_service_entry = nullptr;
    QLineEdit* number_error_entry = nullptr;
    QLineEdit* voicemail_entry = nullptr;
    QPushButton* keyword_button = nullptr;
    SoundSection* sound_ = nullptr;
};
