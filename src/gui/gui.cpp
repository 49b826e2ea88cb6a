/*
 * Builds the main window as one scrolling column of sections and keeps the sizes of frame, scroll
 * area and window in step. The constructor creates the scroll area first, then installs an
 * application-wide event filter, and then adds the sections from top to bottom through add_row().
 * Opening or closing a section changes the content's size hint; eventFilter() answers the layout
 * request by refitting the frame, and the frame's resize queues a new window height. The same
 * filter routes the wheel and cleans the end-time field. Closing goes through closeEvent() until
 * destroy_window() sets the destroyed flag.
 */
#include "gui/gui.h"

#include "gui/log_pane.h"
#include "gui/progress_bar.h"
#include "gui/progress_canvas.h"
#include "data/settings.h"
#include "gui/ui_fonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The constructor opens at 510, run() sets 460 and makes it the minimum, and the last two bound
// the height that adjust_window_height() asks for.
constexpr int kInitialHeight = 510;
constexpr int kRunHeight = 460;
constexpr int kMinFollowHeight = 420;
constexpr int kMaxFollowHeight = 800;

// Selectors go by object names and by the properties ttkStyle, entryForm and optionLabel, so a
// widget renamed in the builders below silently loses its look. The sheet sits on the window and
// reaches its children.
const char* const kStyleSheet = R"(
MainWindow, QWidget#scrollable_frame, QScrollArea#main_canvas, QWidget#canvas_viewport { background: #F8F9FA; }
QScrollArea#main_canvas { border: 0; }

QGroupBox[ttkStyle="TLabelframe"] {
    background: #F8F9FA; border: 1px solid #9E9A91; margin-top: 9px; padding-top: 4px;
}
QGroupBox[ttkStyle="TLabelframe"]::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 1px;
    color: #495057; background: #F8F9FA;
}

QPushButton[ttkStyle] { border: 1px solid #9E9A91; padding: 4px; }
QPushButton[ttkStyle="TButton"], QPushButton[ttkStyle="Stop.TButton"] { background: #DCDAD5; color: #000000; }
QPushButton[ttkStyle="TButton"]:hover, QPushButton[ttkStyle="Stop.TButton"]:hover { background: #EEEBE7; }
QPushButton[ttkStyle="TButton"]:pressed, QPushButton[ttkStyle="Stop.TButton"]:pressed { background: #BAB5AB; }
QPushButton[ttkStyle="TButton"]:disabled, QPushButton[ttkStyle="Stop.TButton"]:disabled { color: #999999; }
QPushButton[ttkStyle="Stop.TButton"] { color: #DC3545; }
QPushButton[ttkStyle="Start.TButton"] { background: #0066FF; color: #FFFFFF; }
QPushButton[ttkStyle="Start.TButton"]:hover, QPushButton[ttkStyle="Start.TButton"]:pressed { background: #0052CC; }
QPushButton[ttkStyle="Start.TButton"]:disabled { background: #E2E8F0; color: #A0AEC0; }
QPushButton[ttkStyle="Toggle.TButton"] {
    background: #4A5568; color: #FFFFFF; text-align: left; padding: 4px 12px; border: 1px solid #4A5568;
}
QPushButton[ttkStyle="Toggle.TButton"]:hover, QPushButton[ttkStyle="Toggle.TButton"]:pressed { background: #2D3748; }

QHeaderView::section { background: #E2E8F0; color: #2D3748; }

QFrame#title_frame { background: #FFFFFF; border: 0; }
QLabel#title { color: #1A202C; background: #FFFFFF; }
QFrame#option_inner, QFrame#sound_frame, QFrame#progress_inner { background: #FFFFFF; }
QFrame#buttons_inner { background: #E3F2FD; }
QFrame#option_separator { background: #E2E8F0; }
QLabel[optionLabel="true"] { color: #4A5568; background: #FFFFFF; }
QLineEdit[entryForm] {
    color: #1A202C; background: #F1F5F9; border: 1px solid #E2E8F0; border-radius: 0; padding: 1px;
}
QLineEdit[entryForm]:focus { border: 1px solid #0066FF; }
QLabel#progress_label { color: #2D3748; background: #FFFFFF; }
QPlainTextEdit#log {
    background: #1E1E1E; color: #00FF66; border: 1px solid #000000;
}
)";

// Width in characters, measured in the average character width of the font.
int char_width(const QFont& font, int chars)
{
    return QFontMetrics(font).averageCharWidth() * chars;
}

// Tab focus only: a mouse click on the button leaves the keyboard focus where it was, for instance
// in an entry field.
QPushButton* themed_button(const QString& text, const char* style, const QFont& font, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("ttkStyle", style);
    button->setFont(font);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QGroupBox* label_frame(const QString& words, const char* name, QWidget* parent)
{
    // Titles carry one space on each side of the words.
    auto* frame = new QGroupBox(" " + words + " ", parent);
    frame->setObjectName(name);
    frame->setProperty("ttkStyle", "TLabelframe");
    frame->setFont(ui_font(UiFamily::SegoeUI, 10, true));
    return frame;
}

// Form A is a field of fixed width for short values, 15 characters plus 6 px (15 × 7 + 6 = 111);
// form B has no fixed width and grows with its grid column. The frame is off because the style
// sheet draws the border.
QLineEdit* entry(const char* name, bool form_a, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setProperty("entryForm", form_a ? "A" : "B");
    field->setFrame(false);
    if (form_a) {
        field->setFont(ui_font(UiFamily::Consolas, 10, true));
        field->setFixedWidth(char_width(field->font(), 15) + 6);
    } else {
        field->setFont(ui_font(UiFamily::YuGothicUI, 10));
    }
    return field;
}

QLabel* option_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("optionLabel", true);
    label->setFont(ui_font(UiFamily::SegoeUISemibold, 9));
    return label;
}

} // namespace

MainWindow::MainWindow(SettingsManager& settings) : settings(settings), root(this)
{
    setObjectName("MainWindow");
    setWindowTitle("Pellmora");
    resize(kWidth, kInitialHeight);
    // Must come before the event filter, which dereferences main_canvas, and before
    // create_widgets(), which adds its rows to scrollable_frame.
    build_scrolling_frame();
    qApp->installEventFilter(this); // the wheel rule holds for every widget
    apply_styles();
    create_widgets();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
}

void MainWindow::build_scrolling_frame()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    main_canvas = new QScrollArea(this);
    main_canvas->setObjectName("main_canvas");
    main_canvas->setFrameShape(QFrame::NoFrame);
    main_canvas->viewport()->setObjectName("canvas_viewport");
    // Bars that are always shown take a constant share of the area, so the viewport does not
    // change size merely because the content became longer or shorter.
    main_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    main_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // We size the frame ourselves: as wide as the canvas, as tall as it asks.
    main_canvas->setWidgetResizable(false);
    v_scrollbar = main_canvas->verticalScrollBar();
    h_scrollbar = main_canvas->horizontalScrollBar();
    layout->addWidget(main_canvas);

    scrollable_frame = new QWidget;
    scrollable_frame->setObjectName("scrollable_frame");
    auto* column = new QVBoxLayout(scrollable_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Lets the layout set the frame's minimum and maximum size from its content, which also bounds
    // the resize() in fit_frame_to_canvas().
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    main_canvas->setWidget(scrollable_frame);

    // The application-wide filter sees these events as well, so eventFilter() can run twice for
    // one event. Its handlers for them must give the same result when repeated, as setting an
    // unchanged size does.
    main_canvas->viewport()->installEventFilter(this);
    scrollable_frame->installEventFilter(this);
}

void MainWindow::apply_styles()
{
    setStyleSheet(kStyleSheet);
}

// Appends a row below the earlier ones. The layout makes the cell the widget's parent, which is
// what set_row_shown() and the toggles rely on. An empty alignment lets the widget fill the cell;
// AlignLeft keeps it at its own width.
QWidget* MainWindow::add_row(QWidget* widget, int padx_left, int pady_top, int padx_right, int pady_bottom,
                             Qt::Alignment align)
{
    // Each row sits in a cell of its own, so hiding the cell hides its padding too.
    auto* cell = new QWidget(scrollable_frame);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(padx_left, pady_top, padx_right, pady_bottom);
    layout->addWidget(widget, 0, align);
    static_cast<QVBoxLayout*>(scrollable_frame->layout())->addWidget(cell);
    return cell;
}

// Works on the parent cell, so section must have gone through add_row() before; otherwise some
// other parent would be hidden.
void MainWindow::set_row_shown(QWidget* section, bool shown)
{
    section->parentWidget()->setVisible(shown);
}

// Call order is screen order, because add_row() only appends. The account and option sections
// start hidden, and their toggle texts start with "[+]" to match.
void MainWindow::create_widgets()
{
    create_title_banner();
    add_row(title_frame, 0, 0, 0, 15, {});

    toggle_sip_btn = themed_button("[+] SIPアカウント一覧を開く", "Toggle.TButton", ui_font(UiFamily::YuGothicUI, 9), this);
    toggle_sip_btn->setFixedWidth(char_width(toggle_sip_btn->font(), 36) + 24);
    connect(toggle_sip_btn, &QPushButton::clicked, this, &MainWindow::toggle_sip);
    add_row(toggle_sip_btn, 20, 6, 20, 1, Qt::AlignLeft);

    sip = label_frame("SIPアカウント一覧", "sip", this);
    new QGridLayout(sip);
    create_account_section();
    add_row(sip, 20, 5, 20, 5, {});
    set_row_shown(sip, false);

    toggle_opt_btn = themed_button("[+] チェック条件（キーワード等）を開く", "Toggle.TButton",
                                   ui_font(UiFamily::YuGothicUI, 9), this);
    toggle_opt_btn->setFixedWidth(toggle_sip_btn->width());
    connect(toggle_opt_btn, &QPushButton::clicked, this, &MainWindow::toggle_option);
    add_row(toggle_opt_btn, 20, 2, 20, 6, Qt::AlignLeft);

    create_option_section();
    add_row(option, 25, 8, 25, 8, {});
    set_row_shown(option, false);

    create_operation_section();
    add_row(buttons, 20, 5, 20, 5, {});

    create_progress_section();
    add_row(progress_frame, 20, 6, 20, 6, {});

    create_log_section();
    add_row(log_frame, 20, 8, 20, 20, {});
}

void MainWindow::create_title_banner()
{
    title_frame = new QFrame(this);
    title_frame->setObjectName("title_frame");
    title_frame->setFixedHeight(60);
    auto* layout = new QHBoxLayout(title_frame);
    layout->setContentsMargins(25, 0, 25, 0);
    auto* title = new QLabel("Pellmora   |   Automated Audio Broadcasting System", title_frame);
    title->setObjectName("title");
    title->setFont(ui_font(UiFamily::SegoeUISemibold, 13));
    layout->addWidget(title, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

// Columns 0 and 1 hold the time fields, column 2 the separator and columns 3 and 4 the word
// fields; the sound row below spans all five. Spare width goes to columns 1 and 4 in the ratio 1
// to 3.
void MainWindow::create_option_section()
{
    option = label_frame("チェック条件", "option", this);
    auto* outer = new QGridLayout(option);
    outer->setColumnStretch(1, 1);
    outer->setColumnStretch(4, 3);

    option_inner = new QFrame(option);
    option_inner->setObjectName("option_inner");
    outer->addWidget(option_inner, 0, 0, 1, 5);
    outer->setContentsMargins(2 + 1, 5 + 1, 2 + 1, 5 + 1);

    auto* grid = new QGridLayout(option_inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 3);

    // Grid padding becomes a margin around each widget.
    auto place = [&](QWidget* widget, int row, int column, QMargins margins, Qt::Alignment align,
                     int row_span = 1, int column_span = 1) {
        auto* cell = new QWidget(option_inner);
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(margins);
        layout->addWidget(widget, 0, align);
        grid->addWidget(cell, row, column, row_span, column_span);
    };

    timeout_entry = entry("timeout_entry", true, option_inner);
    endtime_entry = entry("endtime_entry", true, option_inner);
    endtime_entry->installEventFilter(this);
    not_service_entry = entry("not_service_entry", false, option_inner);
    number_error_entry = entry("number_error_entry", false, option_inner);
    voicemail_entry = entry("voicemail_entry", false, option_inner);

    place(option_label("発信タイムアウト (秒)", option_inner), 0, 0, {20, 6, 10, 6}, Qt::AlignRight);
    place(timeout_entry, 0, 1, {5, 6, 5, 6}, Qt::AlignLeft);
    place(option_label("終了時間 (HH:MM)", option_inner), 1, 0, {20, 6, 10, 6}, Qt::AlignRight);
    place(endtime_entry, 1, 1, {5, 6, 5, 6}, Qt::AlignLeft);

    auto* separator = new QFrame(option_inner);
    separator->setObjectName("option_separator");
    separator->setFixedWidth(1);
    auto* separator_cell = new QWidget(option_inner);
    auto* separator_layout = new QHBoxLayout(separator_cell);
    separator_layout->setContentsMargins(25, 5, 25, 5);
    separator_layout->addWidget(separator);
    grid->addWidget(separator_cell, 0, 2, 4, 1);

    place(option_label("未使用番号ワード", option_inner), 0, 3, {10, 4, 10, 4}, Qt::AlignRight);
    place(not_service_entry, 0, 4, {5, 4, 20, 4}, {});
    place(option_label("番号誤りワード", option_inner), 1, 3, {10, 4, 10, 4}, Qt::AlignRight);
    place(number_error_entry, 1, 4, {5, 4, 20, 4}, {});
    place(option_label("留守番電話ワード", option_inner), 2, 3, {10, 4, 10, 4}, Qt::AlignRight);
    place(voicemail_entry, 2, 4, {5, 4, 20, 4}, {});

    sound_frame = new QFrame(option_inner);
    sound_frame->setObjectName("sound_frame");
    new QHBoxLayout(sound_frame);
    create_sound_row();
    place(sound_frame, 4, 0, {20, 15, 20, 5}, {}, 1, 5);
}

void MainWindow::create_operation_section()
{
    // The choosers are replaceable functions; the dialogs are only defaults for those not set.
    // Both defaults return an empty string when the operator cancels.
    if (!choose_csv_file)
        choose_csv_file = [this] { return QFileDialog::getOpenFileName(this, "CSVを選択", QString(), "CSV (*.csv)"); };
    if (!choose_export_file) {
        choose_export_file = [this](const QString& default_name) {
            QFileDialog dialog(this, "結果CSVファイルをエクスポート", QString(), "CSVファイル (*.csv)");
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // A name typed without an extension gets one: "result" becomes "result.csv".
            dialog.setDefaultSuffix("csv");
            dialog.selectFile(default_name);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return QString();
            return dialog.selectedFiles().first();
        };
    }
    buttons = label_frame("操作", "buttons", this);
    auto* outer = new QGridLayout(buttons);
    outer->setContentsMargins(2 + 1, 2 + 1, 2 + 1, 2 + 1);
    auto* inner = new QFrame(buttons);
    inner->setObjectName("buttons_inner");
    outer->addWidget(inner, 0, 0, 1, 5);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(15, 12, 15, 12);
    grid->setHorizontalSpacing(30);

    const QFont plain = ui_font(UiFamily::YuGothicUI, 10);
    const QFont bold = ui_font(UiFamily::YuGothicUI, 10, true);
    csv_button = themed_button("CSV読込", "TButton", plain, inner);
    export_button = themed_button("結果出力", "TButton", plain, inner);
    start_button = themed_button("開始", "Start.TButton", bold, inner);
    stop_button = themed_button("停止", "Stop.TButton", bold, inner);
    close_button = themed_button("🚪 終了", "TButton", plain, inner);
    QPushButton* row[] = {csv_button, export_button, start_button, stop_button, close_button};
    for (int column = 0; column < 5; ++column) {
        row[column]->setMinimumWidth(char_width(row[column]->font(), 15) + 8);
        grid->addWidget(row[column], 0, column);
        grid->setColumnStretch(column, 1);
    }
    // This button does not pass through closeEvent() first: it calls on_close_callback, while the
    // window's own close control calls close_protocol. Both fall back to destroy_window() when
    // unset.
    connect(close_button, &QPushButton::clicked, this, [this] {
        if (on_close_callback)
            on_close_callback();
        else
            destroy_window();
    });
}

void MainWindow::create_progress_section()
{
    progress_frame = label_frame("稼働進捗ステータス", "progress_frame", this);
    auto* outer = new QVBoxLayout(progress_frame);
    outer->setContentsMargins(15, 10, 15, 10);
    auto* inner = new QFrame(progress_frame);
    inner->setObjectName("progress_inner");
    outer->addWidget(inner);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(0, 1);

    progress_label = new QLabel("0 / 0", inner);
    progress_label->setObjectName("progress_label");
    progress_label->setFont(ui_font(UiFamily::Consolas, 11, true));
    auto* label_cell = new QWidget(inner);
    auto* label_layout = new QHBoxLayout(label_cell);
    label_layout->setContentsMargins(2, 0, 2, 6);
    label_layout->addWidget(progress_label, 0, Qt::AlignLeft);
    grid->addWidget(label_cell, 0, 0);

    progress_canvas = new ProgressCanvas(inner);
    progress_canvas->setObjectName("progress_canvas");
    auto* canvas_cell = new QWidget(inner);
    auto* canvas_layout = new QHBoxLayout(canvas_cell);
    canvas_layout->setContentsMargins(0, 2, 0, 5);
    canvas_layout->addWidget(progress_canvas);
    grid->addWidget(canvas_cell, 1, 0);

    const QColor border(0xA0, 0xAE, 0xC0);
    // The two border lines run along the top, up to kFullWidth, and 20 px down the left side.
    progress_canvas->create_line(0, 0, CanvasProgressBarProxy::kFullWidth, 0, border);
    progress_canvas->create_line(0, 0, 0, 20, border);
    progress = std::make_unique<CanvasProgressBarProxy>(progress_canvas);
}

void MainWindow::create_log_section()
{
    log_frame = label_frame("システム実行ログ", "log_frame", this);
    auto* layout = new QVBoxLayout(log_frame);
    layout->setContentsMargins(15, 15, 15, 15);
    log = new LogPane(log_frame);
    log->setObjectName("log");
    log->setFont(ui_font(UiFamily::Consolas, 10, true));
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFontMetrics metrics(log->font());
    log->setMinimumWidth(0);
    // Room for seven lines: with 16 px line spacing and a 1 px frame, 7 × 16 + 2 + 8 = 122 px. The
    // height is fixed, so a growing log scrolls inside the pane and does not stretch the window.
    log->setFixedHeight(metrics.lineSpacing() * 7 + 2 * log->frameWidth() + 8);
    layout->addWidget(log);
}

void MainWindow::toggle_sip()
{
    // isVisible() is also false while the whole window is hidden, so a toggle before it is shown
    // opens the section.
    bool show = !sip->parentWidget()->isVisible();
    set_row_shown(sip, show);
    toggle_sip_btn->setText(show ? "[-] SIPアカウント一覧を隠す" : "[+] SIPアカウント一覧を開く");
}

void MainWindow::toggle_option()
{
    bool show = !option->parentWidget()->isVisible();
    set_row_shown(option, show);
    toggle_opt_btn->setText(show ? "[-] チェック条件（キーワード等）を隠す" : "[+] チェック条件（キーワード等）を開く");
}

void MainWindow::reveal_option_field(QLineEdit* field)
{
    // The section is opened first, since a hidden field can neither be scrolled to nor take the
    // focus. Selecting the text lets the next key typed replace it.
    if (!option->parentWidget()->isVisible())
        toggle_option();
    main_canvas->ensureWidgetVisible(field);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void MainWindow::fit_frame_to_canvas()
{
    // As wide as the visible canvas (never narrower than the content needs,
    // the horizontal bar covers the rest), as tall as the content asks.
    QSize hint = scrollable_frame->sizeHint();
    // With a 940 px viewport and content that needs 980 px, the frame becomes 980 wide and the
    // last 40 px are reached with the horizontal bar. Height comes from the hint alone, so a
    // change of window height causes no further frame resize and the chain ends.
    int width = std::max(main_canvas->viewport()->width(), scrollable_frame->minimumSizeHint().width());
    scrollable_frame->resize(width, hint.height());
}

// Clamps the content height plus 30 px: 300 gives 330 and is raised to 420, 600 gives 630, 900
// gives 930 and is cut to 800. Once run() has set the minimum size, Qt keeps the window at 460 or
// more. The width returns to kWidth each time.
void MainWindow::adjust_window_height()
{
    int needed = scrollable_frame->sizeHint().height() + 30;
    int height = std::min(kMaxFollowHeight, std::max(kMinFollowHeight, needed));
    resize(kWidth, height);
}

void MainWindow::safe_mouse_wheel(int delta)
{
    // Positions are fractions of the whole content height, which is the bar's range plus one page.
    // With a maximum of 300 and a page of 400 the whole is 700: at value 0 the view covers 0 to
    // 0.57, at 300 it covers 0.43 to 1. Content that fits gives a maximum of 0 and thus 0 to 1, so
    // both directions return early.
    int range = v_scrollbar->maximum() - v_scrollbar->minimum() + v_scrollbar->pageStep();
    double top = range > 0 ? double(v_scrollbar->value() - v_scrollbar->minimum()) / range : 0.0;
    double bottom = range > 0 ? double(v_scrollbar->value() - v_scrollbar->minimum() + v_scrollbar->pageStep()) / range
                              : 1.0;
    if (delta > 0 && top <= 0)
        return;
    if (delta < 0 && bottom >= 1)
        return;
    // A positive delta means scrolling up, hence the minus sign. One notch of 120 gives -1, 240
    // gives -2, and 60 gives 0 and no movement.
    int units = -delta / 120; // integer division truncates toward zero
    // A step is a tenth of the visible height, 40 px for 400, and at least 1 so that a tiny
    // viewport still scrolls. setValue() limits the result to the bar's range.
    int unit = std::max(1, main_canvas->viewport()->height() / 10);
    v_scrollbar->setValue(v_scrollbar->value() + units * unit);
}

// Drops everything but ASCII digits and the colon, so "18時:30" becomes "18:30" and full-width
// digits vanish too. It does not check that the rest is a valid time.
void MainWindow::force_clean_time_input()
{
    const QString text = endtime_entry->text();
    QString clean;
    for (QChar c : text)
        if ((c >= '0' && c <= '9') || c == ':')
            clean += c;
    if (clean == text)
        return;
    // Saved first because setText() moves the cursor to the end, and limited to the new length,
    // since the text has become shorter.
    int cursor = endtime_entry->cursorPosition();
    endtime_entry->setText(clean);
    endtime_entry->setCursorPosition(std::min<int>(cursor, clean.size()));
}

int MainWindow::run()
{
    // Pending layout requests are handled before the size is set. The window is centred for a
    // height of 460: on a screen 1080 high, y is 540 - 230 = 310.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    int x = static_cast<int>(screen.width() / 2.0 - kWidth / 2.0);
    int y = static_cast<int>(screen.height() / 2.0 - kRunHeight / 2.0);
    setMinimumSize(kWidth, kRunHeight);
    resize(kWidth, kRunHeight);
    move(x, y);
    show();
    return QApplication::exec();
}

void MainWindow::destroy_window()
{
    // Set before close(), because closeEvent() accepts only when it is true. quit() then ends the
    // loop that run() is blocked in.
    destroyed = true;
    close();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (destroyed) {
        event->accept();
        return;
    }
    // A close request from outside destroy_window() is refused and passed on, so close_protocol
    // can decide whether and when the window goes.
    event->ignore();
    if (close_protocol)
        close_protocol();
    else
        destroy_window();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scrollable_frame && event->type() == QEvent::LayoutRequest) {
        fit_frame_to_canvas();
    } else if (watched == scrollable_frame && event->type() == QEvent::Resize) {
        // After the resize has settled, not inside it: a nested window resize
        // would leave the frame out of step with the canvas.
        QMetaObject::invokeMethod(this, &MainWindow::adjust_window_height, Qt::QueuedConnection);
    } else if (watched == main_canvas->viewport() && event->type() == QEvent::Resize) {
        fit_frame_to_canvas();
    } else if (watched == endtime_entry && event->type() == QEvent::KeyRelease) {
        force_clean_time_input();
    } else if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Receivers that are not widgets, such as the native window object, and widgets in other
        // windows, such as dialogs, keep their events.
        if (!widget || widget->window() != this)
            return false;
        // Scrolling text and tables keep their own wheel; at their ends Qt
        // hands the event on to the canvas, which then applies the rule.
        for (QWidget* w = widget; w && w != this; w = w->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && area != main_canvas)
                return false;
        // Returning true after this ends delivery, so the same event does not also scroll the
        // canvas in Qt's own way.
        safe_mouse_wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
