#include "gui/main_window.h"

#include "gui/account_section.h"
#include "gui/log_section.h"
#include "gui/operation_section.h"
#include "gui/options_section.h"
#include "gui/progress_section.h"
#include "gui/results_window.h"
#include "gui/section_style.h"
#include "gui/sound_section.h"
#include "gui/ui_fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Holds from construction until run() replaces it with kRunHeight.
constexpr int kInitialHeight = 510;
constexpr int kRunHeight = 460;
// Bounds for the height that follows the content. run() sets a minimum of 460, so from then on a
// wish for 420 still ends at 460.
constexpr int kMinFollowHeight = 420;
constexpr int kMaxFollowHeight = 800;

// The open text stands on a button while its section is hidden, the close text while it is shown:
// each tells what a click will do.
const QString kSipOpen = "[+] SIPアカウント一覧を開く";
const QString kSipClose = "[-] SIPアカウント一覧を隠す";
const QString kOptionOpen = "[+] チェック条件（キーワード等）を開く";
const QString kOptionClose = "[-] チェック条件（キーワード等）を隠す";
const QString kResultsOpen = "[+] チェック結果を開く";
const QString kResultsClose = "[-] チェック結果を隠す";

// Focus shows as an amber frame on every control, light or dark: the border
// grows by one pixel and the padding shrinks by one, so nothing moves.
const char* const kStyleSheet = R"(
MainWindow, QWidget#scrollable_frame, QScrollArea#main_canvas, QWidget#canvas_viewport, QWidget#results_window {
    background: #F8F9FA;
}
QScrollArea#main_canvas { border: 0; }

QGroupBox[section="true"] {
    background: #F8F9FA; border: 1px solid #9E9A91; margin-top: 9px; padding-top: 4px;
}
QGroupBox[section="true"]::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 1px;
    color: #495057; background: #F8F9FA;
}

QPushButton[look] { border: 1px solid #9E9A91; padding: 4px; }
QPushButton[slim="true"] { padding: 1px; }
QPushButton[look="plain"], QPushButton[look="stop"] { background: #DCDAD5; color: #000000; }
QPushButton[look="plain"]:hover, QPushButton[look="stop"]:hover { background: #EEEBE7; }
QPushButton[look="plain"]:pressed, QPushButton[look="stop"]:pressed { background: #BAB5AB; }
QPushButton[look="plain"]:disabled, QPushButton[look="stop"]:disabled { color: #999999; }
QPushButton[look="stop"] { color: #DC3545; }
QPushButton[look="start"] { background: #0066FF; color: #FFFFFF; }
QPushButton[look="start"]:hover, QPushButton[look="start"]:pressed { background: #0052CC; }
QPushButton[look="start"]:disabled { background: #E2E8F0; color: #A0AEC0; }
QPushButton[look="toggle"] {
    background: #4A5568; color: #FFFFFF; text-align: left; padding: 4px 12px; border: 1px solid #4A5568;
}
QPushButton[look="toggle"]:hover, QPushButton[look="toggle"]:pressed { background: #2D3748; }
QPushButton[look]:focus { border: 2px solid #FF9F1C; padding: 3px; }
QPushButton[slim="true"]:focus { padding: 0px; }
QPushButton[look="toggle"]:focus { padding: 3px 11px; }

QHeaderView::section { background: #E2E8F0; color: #2D3748; }
QTreeWidget:focus, QTableWidget:focus, QComboBox:focus { border: 2px solid #FF9F1C; }

QFrame#title_frame { background: #FFFFFF; border: 0; }
QLabel#title { color: #1A202C; background: #FFFFFF; }
QFrame#option_inner, QFrame#sound_frame, QFrame#progress_inner, QFrame#results_inner { background: #FFFFFF; }
QFrame#buttons_inner { background: #E3F2FD; }
QFrame#option_separator { background: #E2E8F0; }
QLabel[optionLabel="true"] { color: #4A5568; background: #FFFFFF; }
QLineEdit[entryForm] {
    color: #1A202C; background: #F1F5F9; border: 1px solid #E2E8F0; border-radius: 0; padding: 1px;
}
QLineEdit[entryForm]:focus { border: 1px solid #0066FF; }
QLineEdit[entryForm]:disabled { color: #A0AEC0; }
QLabel#progress_label { color: #2D3748; background: #FFFFFF; }
QLabel[lineState="true"] { color: #2D3748; background: #FFFFFF; }
QLabel[paceLabel="true"] { color: #2D3748; background: #FFFFFF; }
QPlainTextEdit#log {
    background: #1E1E1E; color: #00FF66; border: 1px solid #000000;
}
QPlainTextEdit#log:focus { border: 2px solid #FF9F1C; }
)";

} // namespace

MainWindow::MainWindow(SettingsManager& settings)
{
    setObjectName("MainWindow");
    setWindowTitle("Pellmora");
    resize(kWidth, kInitialHeight);
    // Comes before the rows and the application-wide filter: add_row() needs the layout of
    // scrollable_frame, and eventFilter() reads main_canvas at every event.
    build_scrolling_frame();
    qApp->installEventFilter(this); // the wheel and Enter rules hold for every widget
    setStyleSheet(kStyleSheet);

    add_row(create_title_banner(), 0, 0, 0, 15, {});

    toggle_sip_btn = create_toggle(kSipOpen, &MainWindow::toggle_sip);
    toggle_sip_btn->setObjectName("toggle_sip_btn");
    add_row(toggle_sip_btn, 20, 6, 20, 1, Qt::AlignLeft);
    sip = new AccountSection(settings, this);
    // Hides the returned cell, not the section, because toggle() tests and shows the section's
    // parent.
    add_row(sip, 20, 5, 20, 5, {})->hide();

    toggle_opt_btn = create_toggle(kOptionOpen, &MainWindow::toggle_option);
    toggle_opt_btn->setObjectName("toggle_opt_btn");
    add_row(toggle_opt_btn, 20, 2, 20, 6, Qt::AlignLeft);
    option = new OptionsSection(settings, this);
    add_row(option, 25, 8, 25, 8, {})->hide();

    buttons = new OperationSection(this);
    add_row(buttons, 20, 5, 20, 5, {});
    // The callback is looked up at each click, so it may be set or replaced at any time after
    // construction.
    connect(buttons, &OperationSection::close_requested, this, [this] {
        if (on_close_callback)
            on_close_callback();
        else
            destroy_window();
    });

    progress_frame = new ProgressSection(this);
    add_row(progress_frame, 20, 6, 20, 6, {});

    toggle_results_btn = create_toggle(kResultsOpen, &MainWindow::toggle_results);
    toggle_results_btn->setObjectName("toggle_results_btn");
    add_row(toggle_results_btn, 20, 2, 20, 1, Qt::AlignLeft);
    results_win = new ResultsWindow(settings, this);
    // Closed by its own title bar too: the toggle follows.
    connect(results_win, &ResultsWindow::shown_changed, toggle_results_btn,
            [button = toggle_results_btn](bool shown) { button->setText(shown ? kResultsClose : kResultsOpen); });

    log_frame = new LogSection(this);
    add_row(log_frame, 20, 8, 20, 20, {});

    // Has to wait until the sections exist, since the handler is passed on to the results window,
    // the accounts and the sound section.
    set_show_message([this](MessageKind kind, const QString& title, const QString& text) {
        show_message_box(this, kind, title, text);
    });
    choose_csv_file = [this] { return QFileDialog::getOpenFileName(this, "CSVを選択", QString(), "CSV (*.csv)"); };
    choose_export_file = [this](const QString& default_name) {
        // A dialog object allows a preset name and a default ending: `june` typed without one
        // becomes `june.csv`. Cancelling gives an empty string.
        QFileDialog dialog(this, "結果CSVファイルをエクスポート", QString(), "CSVファイル (*.csv)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("csv");
        dialog.selectFile(default_name);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
}

MainWindow::~MainWindow()
{
    // The filter sits on the application, so qApp must still exist when the window is destroyed.
    qApp->removeEventFilter(this);
}

ResultsSection& MainWindow::results()
{
    return results_win->section();
}

SoundSection& MainWindow::sound()
{
    return option->sound();
}

void MainWindow::set_show_message(ShowMessage handler)
{
    // A new handler must come through here: setting show_message alone would leave the sections
    // with the old one. The move stands last because it may empty `handler`.
    show_message = handler;
    results_win->show_message = handler;
    sip->show_message = handler;
    sound().show_message = std::move(handler);
}

void MainWindow::build_scrolling_frame()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    main_canvas = new QScrollArea(this);
    main_canvas->setObjectName("main_canvas");
    main_canvas->setFrameShape(QFrame::NoFrame);
    main_canvas->viewport()->setObjectName("canvas_viewport");
    main_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Only when the column is wider than the window: an empty bar only takes room.
    main_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // We size the frame ourselves: as wide as the canvas, as tall as it asks.
    main_canvas->setWidgetResizable(false);
    v_scrollbar = main_canvas->verticalScrollBar();
    layout->addWidget(main_canvas);

    scrollable_frame = new QWidget;
    scrollable_frame->setObjectName("scrollable_frame");
    auto* column = new QVBoxLayout(scrollable_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    main_canvas->setWidget(scrollable_frame);

    main_canvas->viewport()->installEventFilter(this);
    scrollable_frame->installEventFilter(this);
}

QWidget* MainWindow::add_row(QWidget* widget, int padx_left, int pady_top, int padx_right, int pady_bottom,
                             Qt::Alignment align)
{
    // Each row sits in a cell of its own, so hiding the cell hides its padding too.
    QWidget* cell = padded(scrollable_frame, widget, padx_left, pady_top, padx_right, pady_bottom, align);
    static_cast<QVBoxLayout*>(scrollable_frame->layout())->addWidget(cell);
    return cell;
}

QFrame* MainWindow::create_title_banner()
{
    auto* title_frame = new QFrame(this);
    title_frame->setObjectName("title_frame");
    title_frame->setFixedHeight(60);
    auto* layout = new QHBoxLayout(title_frame);
    layout->setContentsMargins(25, 0, 25, 0);
    auto* title = new QLabel("Pellmora   |   Automated Audio Broadcasting System", title_frame);
    title->setObjectName("title");
    title->setFont(ui_font(UiFamily::SegoeUISemibold, 13));
    layout->addWidget(title, 1, Qt::AlignLeft | Qt::AlignVCenter);
    return title_frame;
}

QPushButton* MainWindow::create_toggle(const QString& text, void (MainWindow::*handler)())
{
    auto* button = styled_button(text, look::toggle, ui_font(UiFamily::YuGothicUI, 9), this);
    // Wide enough for the longest toggle text.
    button->setFixedWidth(char_width(button->font(), 36) + 24);
    connect(button, &QPushButton::clicked, this, handler);
    return button;
}

// Locks and frees the controls that depend on a run. The operation section gets `calling` as it
// is, the others get it negated: a run with an unfinished list calls set_editable(false, true).
void MainWindow::set_calling(bool calling, bool list_done)
{
    buttons->set_calling(calling);
    sip->set_editable(!calling, !list_done);
    option->set_times_editable(!calling);
    sound().set_upload_enabled(!calling);
}

void MainWindow::show_progress(int shown, int total)
{
    progress_frame->show_progress(shown, total);
}

void MainWindow::toggle(QWidget* section, QPushButton* button, const QString& open_text, const QString& close_text)
{
    // The cell's visibility is the only record of open or closed. isVisible() is also false while
    // the window itself is not shown, so a call before that opens the section.
    const bool show = !section->parentWidget()->isVisible();
    section->parentWidget()->setVisible(show);
    button->setText(show ? close_text : open_text);
}

void MainWindow::toggle_sip()
{
    toggle(sip, toggle_sip_btn, kSipOpen, kSipClose);
}

void MainWindow::toggle_option()
{
    toggle(option, toggle_opt_btn, kOptionOpen, kOptionClose);
}

// Leaves the button's text alone: the shown_changed connection sets it, however the results window
// was opened or closed.
void MainWindow::toggle_results()
{
    if (results_win->isVisible())
        results_win->hide();
    else
        show_results();
}

void MainWindow::show_results()
{
    results_win->show();
    // Brings an already open window to the front, which show() alone would not do.
    results_win->raise();
}

void MainWindow::reveal_option_field(OptionField field)
{
    // Opened first, since scrolling to a field in a hidden cell and focusing it would show
    // nothing.
    if (!option->parentWidget()->isVisible())
        toggle_option();
    main_canvas->ensureWidgetVisible(option->editor(field));
    option->focus_field(field);
}

void MainWindow::fit_frame_to_canvas()
{
    // As wide as the visible canvas (never narrower than the content needs,
    // the horizontal bar covers the rest), as tall as the content asks.
    QSize hint = scrollable_frame->sizeHint();
    int width = std::max(main_canvas->viewport()->width(), scrollable_frame->minimumSizeHint().width());
    // A resize to the same size sends no further Resize event, so the round of frame, window and
    // canvas comes to rest here.
    scrollable_frame->resize(width, hint.height());
}

// Clamps the wanted height first, then moves the window. With a free area from 0 to 1040, a frame
// of 30 and a height of 800, a window at 300 would end at 1130, so it moves up to 210. A window
// taller than the free area stays at its top.
void MainWindow::adjust_window_height()
{
    int needed = scrollable_frame->sizeHint().height() + 30;
    // Never taller than the screen's free area, title bar included, so the
    // canvas's end (the log's last line) can always be scrolled to.
    const QRect free = screen()->availableGeometry();
    // Title bar and borders together; 0 as long as the window has no frame yet.
    const int frame = frameGeometry().height() - geometry().height();
    // On a free height of 768 with a frame of 30 the limit is 738. On a very low screen
    // kMinFollowHeight wins, so the limit never falls below the lower bound used next.
    const int highest = std::max(kMinFollowHeight, std::min(kMaxFollowHeight, free.height() - frame));
    int height = std::min(highest, std::max(kMinFollowHeight, needed));
    resize(kWidth, height);
    // Grown past the screen's bottom: up, as far as needed.
    if (isVisible() && frameGeometry().top() + height + frame > free.bottom() + 1)
        move(x(), std::max(free.top(), free.bottom() + 1 - height - frame));
}

void MainWindow::safe_mouse_wheel(int delta)
{
    // The whole scrolled length, with `top` and `bottom` as the visible part's edges in shares of
    // it. A maximum of 300 and a page of 500 give 800; at value 300 `bottom` is 1 and wheeling
    // down is ignored. If everything fits, `top` is 0 and `bottom` is 1, so neither direction
    // moves.
    int range = v_scrollbar->maximum() - v_scrollbar->minimum() + v_scrollbar->pageStep();
    double top = range > 0 ? double(v_scrollbar->value() - v_scrollbar->minimum()) / range : 0.0;
    double bottom = range > 0 ? double(v_scrollbar->value() - v_scrollbar->minimum() + v_scrollbar->pageStep()) / range
                              : 1.0;
    if (delta > 0 && top <= 0)
        return;
    if (delta < 0 && bottom >= 1)
        return;
    int units = -delta / 120; // integer division truncates toward zero
    // A notch of 120 moves a tenth of the visible height, at least one pixel. At a height of 440 a
    // delta of -240 gives 2 units of 44, so 88 pixels down; setValue() stops at the ends.
    int unit = std::max(1, main_canvas->viewport()->height() / 10);
    v_scrollbar->setValue(v_scrollbar->value() + units * unit);
}

int MainWindow::run()
{
    // Delivers the pending layout requests now, so the column is fitted before the window is
    // shown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    int x = static_cast<int>(screen.width() / 2.0 - kWidth / 2.0);
    int y = static_cast<int>(screen.height() / 2.0 - kRunHeight / 2.0);
    // Set before the resize and kept afterwards, so later height changes cannot go below it. On a
    // 1920 by 1080 screen the window starts at 545, 310.
    setMinimumSize(kWidth, kRunHeight);
    resize(kWidth, kRunHeight);
    move(x, y);
    show();
    return QApplication::exec();
}

void MainWindow::destroy_window()
{
    // Must be set before close(): closeEvent() accepts only with this flag, and would otherwise
    // hand the request to close_protocol again.
    destroyed = true;
    close();
    // Ends the loop in run() without counting on this being the last open window.
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (destroyed) {
        event->accept();
        return;
    }
    // Refused first, so close_protocol can keep the window open, for instance by simply returning.
    // To end it, the handler has to call destroy_window().
    event->ignore();
    if (close_protocol)
        close_protocol();
    else
        destroy_window();
}

// Sees the events of every object in the application before they are delivered. Returning true
// swallows an event; layout and resize events are passed on after the extra work, so the widgets
// still handle them.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scrollable_frame && event->type() == QEvent::LayoutRequest) {
        fit_frame_to_canvas();
    } else if (watched == scrollable_frame && event->type() == QEvent::Resize) {
        // After the resize has settled, not inside it: a nested window resize
        // would leave the frame out of step with the canvas.
        QMetaObject::invokeMethod(this, &MainWindow::adjust_window_height, Qt::QueuedConnection);
    } else if (watched == main_canvas->viewport() && event->type() == QEvent::Resize) {
        // Only the column is refitted here; the window follows if that changes the column's size.
        fit_frame_to_canvas();
    } else if (event->type() == QEvent::KeyPress) {
        // Enter presses the focused button, as Space does.
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Limited to this window and the results window, so message boxes and file dialogs keep
        // their own handling of Enter.
        const bool ours = button && (button->window() == this || button->window() == results_win);
        if (ours && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (button->isEnabled())
                button->click();
            // Swallowed for a disabled button too, so the key has no effect elsewhere.
            return true;
        }
    } else if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Other windows scroll by themselves. Wheel events also reach objects that are not
        // widgets, and those must pass for the widget to get its own.
        if (!widget || widget->window() != this)
            return false;
        // Scrolling text and tables keep their own wheel; at their ends Qt
        // hands the event on to the canvas, which then applies the rule.
        for (QWidget* w = widget; w && w != this; w = w->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && area != main_canvas)
                return false;
        // Only the vertical part counts; a purely sideways wheel gives 0 and moves nothing.
        safe_mouse_wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        // Swallowed, or the canvas would scroll a second time by its own rule.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
