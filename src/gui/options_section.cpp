#include "gui/options_section.h"

#include "gui/section_style.h"
#include "gui/sound_section.h"
#include "gui/ui_fonts.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// `label` is the text beside the field, and its name for screen readers.
QLineEdit* entry(const char* name, const QString& label, bool form_a, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setAccessibleName(label);
    field->setProperty("entryForm", form_a ? "A" : "B");
    field->setFrame(false);
    // Form A is a short field of fixed width in a monospaced font; form B keeps a flexible width
    // so that it can grow with its column.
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

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

OptionsSection::OptionsSection(SettingsManager& settings, QWidget* parent) : QGroupBox(" チェック条件 ", parent)
{
    setObjectName("option");
    setProperty("section", true);
    setFont(ui_font(UiFamily::SegoeUI, 10, true));
    auto* outer = new QGridLayout(this);
    outer->setColumnStretch(1, 1);
    outer->setColumnStretch(4, 3);

    auto* option_inner = new QFrame(this);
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
    auto place = [&](QWidget* widget, int row, int column, QMargins m, Qt::Alignment align, int row_span = 1,
                     int column_span = 1) {
        grid->addWidget(padded(option_inner, widget, m.left(), m.top(), m.right(), m.bottom(), align), row, column,
                        row_span, column_span);
    };

    const QString timeout_label = "発信タイムアウト (秒)";
    const QString endtime_label = "終了時間 (HH:MM)";
    const QString not_service_label = "未使用番号ワード";
    const QString number_error_label = "番号誤りワード";
    const QString voicemail_label = "留守番電話ワード";
    timeout_entry = entry("timeout_entry", timeout_label, true, option_inner);
    endtime_entry = entry("endtime_entry", endtime_label, true, option_inner);
    endtime_entry->installEventFilter(this);
    not_service_entry = entry("not_service_entry", not_service_label, false, option_inner);
    number_error_entry = entry("number_error_entry", number_error_label, false, option_inner);
    voicemail_entry = entry("voicemail_entry", voicemail_label, false, option_inner);

    place(option_label(timeout_label, option_inner), 0, 0, {20, 6, 10, 6}, Qt::AlignRight);
    place(timeout_entry, 0, 1, {5, 6, 5, 6}, Qt::AlignLeft);
    place(option_label(endtime_label, option_inner), 1, 0, {20, 6, 10, 6}, Qt::AlignRight);
    place(endtime_entry, 1, 1, {5, 6, 5, 6}, Qt::AlignLeft);

    auto* separator = new QFrame(option_inner);
    separator->setObjectName("option_separator");
    separator->setFixedWidth(1);
    auto* separator_cell = new QWidget(option_inner);
    auto* separator_layout = new QHBoxLayout(separator_cell);
    separator_layout->setContentsMargins(25, 5, 25, 5);
    separator_layout->addWidget(separator);
    grid->addWidget(separator_cell, 0, 2, 4, 1);

    place(option_label(not_service_label, option_inner), 0, 3, {10, 4, 10, 4}, Qt::AlignRight);
    place(not_service_entry, 0, 4, {5, 4, 20, 4}, {});
    place(option_label(number_error_label, option_inner), 1, 3, {10, 4, 10, 4}, Qt::AlignRight);
    place(number_error_entry, 1, 4, {5, 4, 20, 4}, {});
    place(option_label(voicemail_label, option_inner), 2, 3, {10, 4, 10, 4}, Qt::AlignRight);
    place(voicemail_entry, 2, 4, {5, 4, 20, 4}, {});
    keyword_button = new QPushButton("キーワード設定…", option_inner);
    keyword_button->setObjectName("keyword_button");
    keyword_button->setToolTip("番号変更・電源OFF・着信拒否・混雑などを含む、すべての分類のキーワード");
    connect(keyword_button, &QPushButton::clicked, this, &OptionsSection::keywords_requested);
    place(keyword_button, 3, 4, {5, 2, 20, 2}, Qt::AlignRight);

    sound_ = new SoundSection(settings, option_inner);
    place(sound_, 4, 0, {20, 15, 20, 5}, {}, 1, 5);
}

OptionFields OptionsSection::fields() const
{
    // The values follow the declaration order of OptionFields. All five are strings, so a swapped
    // pair would still compile.
    return {timeout_entry->text().toStdString(), endtime_entry->text().toStdString(),
            not_service_entry->text().toStdString(), number_error_entry->text().toStdString(),
            voicemail_entry->text().toStdString()};
}

// Setting text from code raises no key event, so the end time is shown here exactly as passed in.
void OptionsSection::set_fields(const OptionFields& fields)
{
    timeout_entry->setText(qt(fields.timeout));
    endtime_entry->setText(qt(fields.end_time));
    not_service_entry->setText(qt(fields.not_service));
    number_error_entry->setText(qt(fields.number_error));
    voicemail_entry->setText(qt(fields.voicemail));
}

void OptionsSection::set_times_editable(bool editable)
{
    timeout_entry->setEnabled(editable);
    endtime_entry->setEnabled(editable);
}

QWidget* OptionsSection::editor(OptionField field) const
{
    return field == OptionField::end_time ? endtime_entry : timeout_entry;
}

void OptionsSection::focus_field(OptionField field)
{
    // A disabled field does not take the focus, so the times must be editable again before this is
    // called.
    QLineEdit* entry = field == OptionField::end_time ? endtime_entry : timeout_entry;
    entry->setFocus(Qt::OtherFocusReason);
    // QLineEdit selects its text by itself for Tab or shortcut focus, but not for
    // OtherFocusReason.
    entry->selectAll();
}

// Filters characters and not the form of the time: "18:00x" becomes "18:00", while "9::9" passes
// unchanged.
void OptionsSection::force_clean_time_input()
{
    const QString text = endtime_entry->text();
    QString clean;
    // Full-width digits and colon stay: an input method types them, and the
    // end time reads them as their ASCII forms.
    for (QChar c : text)
        if ((c >= '0' && c <= '9') || c == ':' || (c >= QChar(0xFF10) && c <= QChar(0xFF19)) || c == QChar(0xFF1A))
            clean += c;
    // Arrow and modifier keys end up here too. Without this return, setText would move the cursor
    // and drop the selection on every such key release.
    if (clean == text)
        return;
    // Read before setText, which moves the cursor to the end. For "18:00x" with the cursor at 6,
    // the cleaned text has 5 characters and the cursor is limited to 5.
    int cursor = endtime_entry->cursorPosition();
    endtime_entry->setText(clean);
    endtime_entry->setCursorPosition(std::min<int>(cursor, clean.size()));
}

bool OptionsSection::eventFilter(QObject* watched, QEvent* event)
{
    // By the time of the release the field has already handled the key press, so its text includes
    // the new character. The event is then passed on and not consumed.
    if (watched == endtime_entry && event->type() == QEvent::KeyRelease)
        force_clean_time_input();
    return QGroupBox::eventFilter(watched, event);
}
