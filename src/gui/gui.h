#pragma once

#include "data/account_record.h"
#include "platform/sound_player.h"

#include <QWidget>

#include <functional>
#include <memory>

class CanvasProgressBarProxy;
class LogPane;
class ProgressCanvas;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSpinBox;
class QTreeWidget;
class SettingsManager;

// The main window "Pellmora": a fixed-width column of sections inside a
// scrolling area. It owns every widget; the controller fills the fields,
// wires the buttons and calls run().
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 830;

    explicit MainWindow(SettingsManager& settings);
    ~MainWindow() override;

    void create_widgets();
    void refresh_account_tree();
    void save_accounts();

    // Centres the window, enters the GUI main loop and returns its exit code
    // once the window has been destroyed.
    int run();
    // Ends the window and with it the main loop.
    void destroy_window();
    bool is_destroyed() const { return destroyed; }

    void toggle_sip();
    void toggle_option();
    // Opens the チェック条件 section when it is closed and puts the focus on
    // `field` (one of its fields), so a refused value is seen at once.
    void reveal_option_field(QLineEdit* field);
    void adjust_window_height();
    void safe_mouse_wheel(int delta);
    void force_clean_time_input();

    // Account section (account_section.cpp).
    void add_account();
    void edit_account();
    void delete_account();

    // Announcement and retention row (sound_controls.cpp).
    void upload_announce_wav();
    void play_announce_wav();
    void update_retention_badge();

    SettingsManager& settings;
    QWidget* root;
    QScrollArea* main_canvas = nullptr;
    QScrollBar* v_scrollbar = nullptr;
    QScrollBar* h_scrollbar = nullptr;
    QWidget* scrollable_frame = nullptr;

    AccountList accounts;

    QFrame* title_frame = nullptr;
    QPushButton* toggle_sip_btn = nullptr;
    QPushButton* toggle_opt_btn = nullptr;
    QGroupBox* sip = nullptr;
    QGroupBox* option = nullptr;
    QFrame* option_inner = nullptr;
    QFrame* sound_frame = nullptr;

    QTreeWidget* account_tree = nullptr;
    QFrame* button_frame = nullptr;
    QPushButton* add_account_button = nullptr;
    QPushButton* edit_account_button = nullptr;
    QPushButton* delete_account_button = nullptr;

    QLabel* sound_status_label = nullptr;
    QPushButton* sound_upload_button = nullptr;
    QPushButton* sound_play_button = nullptr;
    QSpinBox* retention_spin = nullptr;
    QLabel* retention_badge = nullptr;
    std::unique_ptr<SoundPlayer> sound_player;
    // Seams for the sound row's boxes and file chooser, so tests need no person.
    enum class MessageKind { information, warning, error };
    std::function<void(MessageKind kind, const QString& title, const QString& text)> show_message;
    std::function<QString()> choose_announce_file; // empty when cancelled
    // The number list to import, and where to export the results (the
    // default name preset); empty when cancelled.
    std::function<QString()> choose_csv_file;
    std::function<QString(const QString& default_name)> choose_export_file;

    QLineEdit* timeout_entry = nullptr;
    QLineEdit* endtime_entry = nullptr;
    QLineEdit* not_service_entry = nullptr;
    QLineEdit* number_error_entry = nullptr;
    QLineEdit* voicemail_entry = nullptr;

    QGroupBox* buttons = nullptr;
    QPushButton* csv_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* close_button = nullptr;

    QGroupBox* progress_frame = nullptr;
    QLabel* progress_label = nullptr;
    ProgressCanvas* progress_canvas = nullptr;
    std::unique_ptr<CanvasProgressBarProxy> progress;

    QGroupBox* log_frame = nullptr;
    LogPane* log = nullptr;

    // The close button's handler; without one the button destroys the window.
    std::function<void()> on_close_callback;
    // The window manager's close request; without one it destroys the window.
    std::function<void()> close_protocol;

    bool is_all_done = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_scrolling_frame();
    void apply_styles();
    void create_title_banner();
    void create_option_section();
    void create_operation_section();
    void create_progress_section();
    void create_log_section();
    void create_account_section();
    void create_sound_row();
    void fit_frame_to_canvas();
    QWidget* add_row(QWidget* widget, int padx_left, int pady_top, int padx_right, int pady_bottom,
                     Qt::Alignment align);
    void set_row_shown(QWidget* section, bool shown);

    bool destroyed = false;
};
