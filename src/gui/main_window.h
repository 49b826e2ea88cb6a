#pragma once

#include "gui/message_box.h"

#include <QWidget>

#include <functional>

enum class OptionField;
class AccountSection;
class LogSection;
class OperationSection;
class OptionsSection;
class ProgressSection;
class QFrame;
class QPushButton;
class QScrollArea;
class QScrollBar;
class ResultsSection;
class ResultsWindow;
class SettingsManager;
class SoundSection;

// The main window "Pellmora": a fixed-width column of sections inside a
// scrolling area, no taller than the screen; the results have a window of
// their own. Each section is a widget of its own; the controller talks
// to them through the accessors and the few calls below.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 830;

    explicit MainWindow(SettingsManager& settings);
    ~MainWindow() override;

    AccountSection& accounts() { return *sip; }
    OptionsSection& options() { return *option; }
    SoundSection& sound();
    OperationSection& operation() { return *buttons; }
    ProgressSection& progress() { return *progress_frame; }
    LogSection& log() { return *log_frame; }
    ResultsSection& results();
    ResultsWindow& results_window() { return *results_win; }

    // The calling state locks everything a run depends on; the waiting
    // state frees it (the account rows stay unselectable once the list is
    // done).
    void set_calling(bool calling, bool list_done = false);
    void show_progress(int shown, int total);

    // Opens or closes a section (the results: their window); the toggle's
    // text tells the next action.
    void toggle_sip();
    void toggle_option();
    void toggle_results();
    void show_results();
    // Opens the チェック条件 section when it is closed and puts the focus on
    // `field`, so a refused value is seen at once.
    void reveal_option_field(OptionField field);

    void safe_mouse_wheel(int delta);

    // Centres the window, enters the GUI main loop and returns its exit code
    // once the window has been destroyed.
    int run();
    // Ends the window and with it the main loop.
    void destroy_window();
    bool is_destroyed() const { return destroyed; }

    // Seams for boxes and file choosers, so tests need no person. Setting
    // show_message here also sets it for the sections.
    void set_show_message(ShowMessage handler);
    ShowMessage show_message;
    // The number list to import, and where to export the results (the
    // default name preset); empty when cancelled.
    std::function<QString()> choose_csv_file;
    std::function<QString(const QString& default_name)> choose_export_file;

    // The close button's handler; without one the button destroys the window.
    std::function<void()> on_close_callback;
    // The window manager's close request; without one it destroys the window.
    std::function<void()> close_protocol;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_scrolling_frame();
    QFrame* create_title_banner();
    QPushButton* create_toggle(const QString& text, void (MainWindow::*handler)());
    QWidget* add_row(QWidget* widget, int padx_left, int pady_top, int padx_right, int pady_bottom,
                     Qt::Alignment align);
    void toggle(QWidget* section, QPushButton* button, const QString& open_text, const QString& close_text);
    void fit_frame_to_canvas();
    void adjust_window_height();

    QScrollArea* main_canvas = nullptr;
    QScrollBar* v_scrollbar = nullptr;
    QWidget* scrollable_frame = nullptr;

    QPushButton* toggle_sip_btn = nullptr;
    QPushButton* toggle_opt_btn = nullptr;
    QPushButton* toggle_results_btn = nullptr;
    AccountSection* sip = nullptr;
    OptionsSection* option = nullptr;
    OperationSection* buttons = nullptr;
    ProgressSection* progress_frame = nullptr;
    ResultsWindow* results_win = nullptr;
    LogSection* log_frame = nullptr;

    bool destroyed = false;
};
