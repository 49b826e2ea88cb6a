#include "gui/results_window.h"

#include "data/settings.h"
#include "gui/results_actions.h"
#include "gui/results_section.h"
#include "gui/section_style.h"
#include "gui/ui_fonts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QHideEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const char* const kResultFile = "result.csv";
}

ResultsWindow::ResultsWindow(SettingsManager& settings_, QWidget* parent)
    : QWidget(parent, Qt::Window), settings(settings_)
{
    setObjectName("results_window");
    setWindowTitle("チェック結果");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    results = new ResultsSection(this);
    column->addWidget(results, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->setSpacing(15);
    const QFont plain = ui_font(UiFamily::YuGothicUI, 10);
    auto* folder = styled_button("結果フォルダを開く", look::plain, plain, this);
    folder->setObjectName("open_folder_button");
    auto* file = styled_button("result.csv を開く", look::plain, plain, this);
    file->setObjectName("open_result_button");
    for (QPushButton* button : {folder, file}) {
        button->setMinimumWidth(char_width(button->font(), 18) + 8);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // A row of its own: beside the main window the window is narrow.
    work = new ResultsActions(this);
    column->addWidget(work, 0, Qt::AlignLeft);
    connect(folder, &QPushButton::clicked, this, &ResultsWindow::open_folder);
    connect(file, &QPushButton::clicked, this, &ResultsWindow::open_result_file);

    open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    show_message = [this](MessageKind kind, const QString& title, const QString& text) {
        show_message_box(this, kind, title, text);
    };
    setMinimumSize(480, 400);
    restore_geometry();
}

void ResultsWindow::restore_geometry()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const SettingsManager::Json kept = settings.get(kSettingsKey);
    // A hand-edited entry that is no place is passed over, not fatal.
    auto field = [&kept](const char* key) {
        // A missing key, a value that is not an integer, or an entry that is no object reads as 0.
        // A width or height of 0 then leads to the default size below.
        const auto it = kept.is_object() ? kept.find(key) : kept.end();
        return it != kept.end() && it->is_number_integer() ? it->get<int>() : 0;
    };
    const QRect place(field("x"), field("y"), field("width"), field("height"));
    // A place on no screen (a display since removed) is not kept.
    bool on_a_screen = false;
    for (const QScreen* each : QGuiApplication::screens())
        on_a_screen = on_a_screen || each->availableGeometry().intersects(place);
    // Cleared before the resize and move below, so their events do not write the place straight
    // back; the next showEvent sets it again.
    placed = false;
    if (place.width() > 0 && place.height() > 0 && on_a_screen) {
        resize(place.size());
        move(place.topLeft());
    } else {
        // On an available area of 1920 by 1040 at the origin, the default 1120 by 660 fits; the
        // center is (959, 519), so the corner lands at (399, 189).
        const QSize size(std::min(kDefaultWidth, screen.width()), std::min(kDefaultHeight, screen.height()));
        resize(size);
        move(screen.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

void ResultsWindow::remember_geometry()
{
    // Only what the operator saw: not the places a hidden window is given.
    if (!placed)
        return;
    // The frame's corner and the inside's size, as move() and resize() take them.
    settings.set(kSettingsKey, SettingsManager::Json{{"x", pos().x()},
                                                     {"y", pos().y()},
                                                     {"width", width()},
                                                     {"height", height()}});
}

void ResultsWindow::open_folder()
{
    // Read at each click, so it follows the process's current directory, as does the path of
    // result.csv.
    const QString folder = QDir::currentPath();
    if (!open_url(QUrl::fromLocalFile(folder)))
        show_message(MessageKind::error, "結果フォルダを開く",
                     QString("フォルダを開けませんでした。\nこのパソコンには、フォルダを開くプログラムが見つかりません。\n\n"
                             "フォルダ: %1")
                         .arg(QDir::toNativeSeparators(folder)));
}

void ResultsWindow::open_result_file()
{
    const QFileInfo file(QDir::current().absoluteFilePath(kResultFile));
    // Checked first, so that a file not yet written gives a hint rather than the error about a
    // missing program.
    if (!file.exists()) {
        show_message(MessageKind::information, "result.csv を開く",
                     "result.csv はまだありません。\n架電を開始して結果が書き込まれると開けます。");
        return;
    }
    if (!open_url(QUrl::fromLocalFile(file.absoluteFilePath())))
        show_message(MessageKind::error, "result.csv を開く",
                     QString("result.csv を開けませんでした。\nCSVファイルを開くプログラム（表計算ソフトなど）が"
                             "このパソコンに登録されていません。\n\nファイル: %1")
                         .arg(QDir::toNativeSeparators(file.absoluteFilePath())));
}

void ResultsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placed = true;
    // Not for the main window's minimising, which takes this one along.
    if (!event->spontaneous())
        emit shown_changed(true);
}

void ResultsWindow::hideEvent(QHideEvent* event)
{
    // The place is stored on a spontaneous hide too; only the signal is limited to hiding from
    // within the program.
    remember_geometry();
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        emit shown_changed(false);
}

void ResultsWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Geometry given to a hidden window, as by the constructor's restore, is not stored.
    if (isVisible())
        remember_geometry();
}

void ResultsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        remember_geometry();
}
