#include "gui/account_dialog.h"

#include "gui/message_box.h"
#include "gui/ui_fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace {

// Confined to the dialog by setting it on the dialog, not the application.
const char* const kStyleSheet = R"(
AccountDialog { background: #E2E8F0; }
QLabel { color: #2D3748; background: #E2E8F0; }
QLineEdit { lineedit-password-character: 42; }
QPushButton { border: 1px solid #9E9A91; padding: 4px 12px; }
QPushButton[ttkStyle="Primary.TButton"] { background: #4A5568; color: #FFFFFF; }
QPushButton[ttkStyle="Primary.TButton"]:hover, QPushButton[ttkStyle="Primary.TButton"]:pressed { background: #2D3748; }
QPushButton[ttkStyle="Cancel.TButton"] { background: #FFFFFF; color: #2D3748; }
QPushButton[ttkStyle="Cancel.TButton"]:hover, QPushButton[ttkStyle="Cancel.TButton"]:pressed { background: #EDF2F7; }
)";

const QColor kPlaceholderGrey(0x99, 0x99, 0x99);
const QColor kTextBlack(0x00, 0x00, 0x00);

// The style name becomes the ttkStyle property that the style sheet's selectors match. The minimum
// width is 12 average characters plus 24 px, for example 12 × 7 + 24 = 108.
QPushButton* dialog_button(const QString& text, const char* style, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("ttkStyle", style);
    // Return belongs to the dialog (OK), never to the focused button.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setMinimumWidth(QFontMetrics(button->font()).averageCharWidth() * 12 + 24);
    return button;
}

} // namespace

AccountDialog::AccountDialog(QWidget* parent, const AccountRecord* account) : QDialog(parent)
{
    result.reset();
    setWindowTitle(account ? "SIPアカウント編集" : "SIPアカウント登録");
    show_message = [this](MessageKind kind, const QString& title, const QString& text) {
        show_message_box(this, kind, title, text);
    };
    setFixedSize(kWidth, kHeight);
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(false);
    if (parent)
        place_over_parent(parent);

    style_sheet = kStyleSheet;
    setStyleSheet(style_sheet);
    setFont(ui_font(UiFamily::YuGothicUI, 10));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 1);

    server_entry = add_row(0, kAccountFieldNames[0], "pbx.example.com またはIPアドレス", false);
    extension_entry = add_row(1, kAccountFieldNames[1], "例: 101", false);
    user_entry = add_row(2, kAccountFieldNames[2], "ユーザー名または内線番号", false);
    password_entry = add_row(3, kAccountFieldNames[3], "パスワードを入力", true);

    if (account) {
        insert_actual_text(server_entry, QString::fromStdString(account->server), false);
        insert_actual_text(extension_entry, QString::fromStdString(account->extension), false);
        insert_actual_text(user_entry, QString::fromStdString(account->user), false);
        insert_actual_text(password_entry, QString::fromStdString(account->password), true);
    }

    auto* button_row = new QWidget(this);
    auto* buttons = new QGridLayout(button_row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setHorizontalSpacing(0);
    buttons->setColumnStretch(0, 1);
    buttons->setColumnStretch(3, 1);
    cancel_button = dialog_button("キャンセル", "Cancel.TButton", button_row);
    ok_button = dialog_button("登 録", "Primary.TButton", button_row);
    auto* cancel_cell = new QWidget(button_row);
    auto* cancel_layout = new QHBoxLayout(cancel_cell);
    cancel_layout->setContentsMargins(10, 0, 10, 0);
    cancel_layout->addWidget(cancel_button);
    auto* ok_cell = new QWidget(button_row);
    auto* ok_layout = new QHBoxLayout(ok_cell);
    ok_layout->setContentsMargins(10, 0, 10, 0);
    ok_layout->addWidget(ok_button);
    buttons->addWidget(cancel_cell, 0, 1);
    buttons->addWidget(ok_cell, 0, 2);
    auto* row_cell = new QWidget(this);
    auto* row_layout = new QHBoxLayout(row_cell);
    row_layout->setContentsMargins(0, 15, 0, 10);
    row_layout->addWidget(button_row);
    grid->addWidget(row_cell, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);

    connect(cancel_button, &QPushButton::clicked, this, &AccountDialog::cancel);
    connect(ok_button, &QPushButton::clicked, this, &AccountDialog::ok);
}

QLineEdit* AccountDialog::add_row(int row, const QString& label_text, const QString& placeholder, bool is_password)
{
    // The cast is unchecked: the constructor must have set the grid as the dialog's layout before
    // the first call.
    auto* grid = static_cast<QGridLayout*>(layout());

    auto* label_cell = new QWidget(this);
    auto* label_layout = new QHBoxLayout(label_cell);
    label_layout->setContentsMargins(25, 12, 10, 12);
    label_layout->addWidget(new QLabel(label_text, label_cell), 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label_cell, row, 0);

    auto* entry = new QLineEdit(this);
    entry->setAccessibleName(label_text);
    add_placeholder(entry, placeholder, is_password);
    auto* entry_cell = new QWidget(this);
    auto* entry_layout = new QHBoxLayout(entry_cell);
    entry_layout->setContentsMargins(0, 12, 25, 12);
    entry_layout->addWidget(entry);
    grid->addWidget(entry_cell, row, 1);
    return entry;
}

// Centres the dialog on the parent's top-level window; pending layout requests are handled first
// so that its geometry is current. A window at x 100, 960 wide, gives 100 + 480 - 230 = 350.
void AccountDialog::place_over_parent(QWidget* parent)
{
    QWidget* over = parent->window();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect area = over->geometry();
    const int x = static_cast<int>(area.x() + area.width() / 2.0 - kWidth / 2.0);
    const int y = static_cast<int>(area.y() + area.height() / 2.0 - kHeight / 2.0);
    move(x, y);
}

void AccountDialog::add_placeholder(QLineEdit* entry, const QString& placeholder_text, bool is_password)
{
    // Qt draws the placeholder, in grey and never masked, while the field is
    // empty; what the operator types is black, and masked in a password field.
    QPalette palette = entry->palette();
    palette.setColor(QPalette::PlaceholderText, kPlaceholderGrey);
    palette.setColor(QPalette::Text, kTextBlack);
    entry->setPalette(palette);
    entry->setPlaceholderText(placeholder_text);
    if (is_password)
        entry->setEchoMode(QLineEdit::Password);
}

void AccountDialog::insert_actual_text(QLineEdit* entry, const QString& text, bool is_password)
{
    // An empty value leaves the field untouched, so its placeholder shows.
    if (text.isEmpty())
        return;
    entry->setText(text);
    if (is_password)
        entry->setEchoMode(QLineEdit::Password);
}

// Text equal to the placeholder counts as nothing entered; the comparison comes before the trim. "
// 101 " gives "101", while "例: 101" in the extension field gives an empty string.
QString AccountDialog::get_clean_text(const QLineEdit* entry) const
{
    const QString text = entry->text();
    if (text == entry->placeholderText())
        return {};
    return text.trimmed();
}

// Hides the non-virtual QWidget::show(), so a call through a QWidget pointer only shows the window
// and does not wait for a result.
std::optional<AccountRecord> AccountDialog::show()
{
    exec();
    return result;
}

void AccountDialog::ok()
{
    AccountRecord record;
    record.server = get_clean_text(server_entry).toStdString();
    record.extension = get_clean_text(extension_entry).toStdString();
    record.user = get_clean_text(user_entry).toStdString();
    record.password = get_clean_text(password_entry).toStdString();
    const int empty = empty_account_field(record);
    if (empty >= 0) {
        QLineEdit* fields[] = {server_entry, extension_entry, user_entry, password_entry};
        if (show_message)
            show_message(MessageKind::warning, windowTitle(),
                         QString("「%1」を入力してください。").arg(kAccountFieldNames[empty]));
        fields[empty]->setFocus();
        return;
    }
    result = std::move(record);
    done(QDialog::Accepted);
}

void AccountDialog::cancel()
{
    result.reset();
    done(QDialog::Rejected);
}

// Routes Qt's own rejection, such as closing the window, through cancel(), which ends with done()
// and so does not come back here.
void AccountDialog::reject()
{
    cancel();
}

void AccountDialog::keyPressEvent(QKeyEvent* event)
{
    // Key_Enter is the key on the numeric pad. Both are taken before QDialog sees them, so the
    // outcome does not depend on a default button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ok();
        return;
    case Qt::Key_Escape:
        cancel();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void AccountDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    keep_clear_of_other_windows(this);
}
