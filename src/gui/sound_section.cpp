// The announcement and retention row of the options section: installs and
// plays sounds/announce.wav and sets how many days recordings are kept.
#include "gui/sound_section.h"

#include "data/settings.h"
#include "data/settings_keys.h"
#include "gui/section_style.h"
#include "gui/symbol_text.h"
#include "gui/ui_fonts.h"
#include "platform/file_copy.h"
#include "platform/wav_info.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// A relative path, so each use resolves it against the process's current directory. The static
// local builds it once and lets callers hold the reference.
const fs::path& announce_path()
{
    static const fs::path path = fs::path("sounds") / "announce.wav";
    return path;
}

// Runs its step callback after every step of the arrows or the Up and Down
// keys; typing alone does not, as only a step takes the typed number.
class RetentionSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // May stay empty; stepBy checks it before calling.
    std::function<void()> on_step;

    void stepBy(int steps) override
    {
        // The base class steps first, so the callback already reads the new number from the box.
        QSpinBox::stepBy(steps);
        if (on_step)
            on_step();
    }
};

// A whole decimal number with blanks around it and an optional sign.
std::optional<long long> parse_days(const QString& text)
{
    const std::string trimmed = text.trimmed().toStdString();
    std::size_t start = 0;
    // from_chars accepts a leading minus but no plus, so the plus is skipped by hand: " +14 " is
    // trimmed to "+14" and read from position 1 as 14.
    if (!trimmed.empty() && trimmed[0] == '+')
        start = 1;
    // Catches the empty text and a lone "+", where nothing is left to read, and "+-5", which would
    // otherwise pass as -5.
    if (start == trimmed.size() || (trimmed[start] == '-' && start == 1))
        return std::nullopt;
    long long value = 0;
    const char* first = trimmed.data() + start;
    const char* last = trimmed.data() + trimmed.size();
    auto [end, ec] = std::from_chars(first, last, value);
    // The number must fit and reach the end of the text: "7.5" stops at the point and gives
    // nothing, as does a number too large for long long.
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return value;
}

QString utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

QString file_name_of(const QString& chosen)
{
    // Goes through UTF-16 both ways, so a Japanese file name does not depend on the system's
    // narrow character encoding.
    return QString::fromStdU16String(fs::path(chosen.toStdU16String()).filename().u16string());
}

} // namespace

SoundSection::SoundSection(SettingsManager& settings_, QWidget* parent) : QFrame(parent), settings(settings_)
{
    setObjectName("sound_frame");
    show_message = [this](MessageKind kind, const QString& title, const QString& text) {
        show_message_box(window(), kind, title, text);
    };
    choose_announce_file = [this] {
        return QFileDialog::getOpenFileName(window(), "音声ガイダンス（WAVファイル）の選択", QString(),
                                            "WAVファイル (*.wav)");
    };
    sound_player = make_system_sound_player();

    auto* frame_layout = new QHBoxLayout(this);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    auto* column_widget = new QWidget(this);
    auto* column = new QVBoxLayout(column_widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    frame_layout->addWidget(column_widget);

    auto* sound_line = new QFrame(column_widget);
    sound_line->setObjectName("sound_line");
    sound_line->setFixedHeight(1);
    sound_line->setStyleSheet("QFrame#sound_line { background: #E2E8F0; }");
    column->addWidget(sound_line);
    column->addSpacing(12);

    auto* sound_layout = new QFrame(column_widget);
    sound_layout->setObjectName("sound_layout");
    sound_layout->setStyleSheet("QFrame#sound_layout, QFrame#retention_layout { background: #FFFFFF; }");
    column->addWidget(sound_layout);
    auto* row = new QHBoxLayout(sound_layout);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sound_status_label = new QLabel(sound_layout);
    sound_status_label->setObjectName("sound_status_label");
    sound_status_label->setFont(ui_font(UiFamily::SegoeUISemibold, 9, true));
    sound_status_label->setStyleSheet("color: #4A5568; background: #FFFFFF;");

    sound_upload_button = styled_button("音声選択...", look::plain, ui_font(UiFamily::YuGothicUI, 10), sound_layout);
    sound_upload_button->setObjectName("sound_upload_button");
    sound_upload_button->setProperty("slim", true);
    sound_upload_button->setMinimumWidth(char_width(sound_upload_button->font(), 11) + 4);

    sound_play_button = styled_button(plain_symbols("▶ 再生"), look::toggle, ui_font(UiFamily::YuGothicUI, 9), sound_layout);
    sound_play_button->setObjectName("sound_play_button");
    sound_play_button->setMinimumWidth(char_width(sound_play_button->font(), 7) + 24);

    auto* divider = new QFrame(sound_layout);
    divider->setObjectName("sound_divider");
    divider->setFixedSize(1, 16);
    divider->setStyleSheet("QFrame#sound_divider { background: #DEE2E6; }");

    auto* retention_layout = new QFrame(sound_layout);
    retention_layout->setObjectName("retention_layout");
    auto* retention_row = new QHBoxLayout(retention_layout);
    retention_row->setContentsMargins(0, 0, 0, 0);
    retention_row->setSpacing(0);

    auto* retention_label = new QLabel("録音保存期間 (日):", retention_layout);
    retention_label->setFont(ui_font(UiFamily::SegoeUISemibold, 9));
    retention_label->setStyleSheet("color: #4A5568; background: #FFFFFF;");

    auto* spin = new RetentionSpinBox(retention_layout);
    retention_spin = spin;
    retention_spin->setObjectName("retention_spin");
    retention_spin->setAccessibleName("録音保存期間 (日)");
    retention_spin->setRange(0, 365);
    retention_spin->setSingleStep(1);
    retention_spin->setAlignment(Qt::AlignCenter);
    retention_spin->setFont(ui_font(UiFamily::Consolas, 10, true));
    // The style's own one-pixel frame stands for the solid border: a style
    // sheet border would make Qt drop the native arrows.
    retention_spin->setFixedWidth(QFontMetrics(retention_spin->font()).averageCharWidth() * 5 + 28);
    spin->on_step = [this] { update_retention_badge(); };

    retention_badge = new QLabel(retention_layout);
    retention_badge->setObjectName("retention_badge");
    retention_badge->setFont(ui_font(UiFamily::YuGothicUI, 9, true));
    retention_badge->setStyleSheet("color: #319795; background: #FFFFFF;");

    retention_row->addSpacing(2);
    retention_row->addWidget(retention_label);
    retention_row->addSpacing(2 + 5);
    retention_row->addWidget(retention_spin);
    retention_row->addSpacing(5 + 5);
    retention_row->addWidget(retention_badge);

    // The status takes the room the controls leave and wraps when that is
    // short (wide stand-in fonts), rather than widening the whole window.
    sound_status_label->setWordWrap(true);
    sound_status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(sound_status_label, 1);
    row->addSpacing(5);
    row->addWidget(sound_upload_button);
    row->addSpacing(5 + 5);
    row->addWidget(sound_play_button);
    row->addSpacing(5 + 15);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addSpacing(15);
    row->addWidget(retention_layout);
    row->addSpacing(5);

    // Status of the installed announcement.
    if (fs::exists(announce_path())) {
        const WavCheck check = get_wav_duration(announce_path());
        sound_status_label->setText(check.ok() ? " 選択中: announce.wav [ 再生時間: " + utf8(check.seconds_text()) + " 秒 ]"
                                               : " 選択中: announce.wav [ 形式エラー: システム最適化形式ではありません ]");
    } else {
        sound_status_label->setText(" 音声ファイル未設定 (sounds/announce.wav がありません)");
    }

    // The stored period; one the box cannot hold (not a whole number, out of
    // range, edited by hand) is shown as text and left for the badge to judge.
    const SettingsManager::Json days = settings.get(settings_key::retention_days);
    if (days.is_null())
        retention_spin->setValue(7);
    else if (days.is_number_integer() && days.get<long long>() >= 0 && days.get<long long>() <= 365)
        retention_spin->setValue(static_cast<int>(days.get<long long>()));
    else
        retention_spin->findChild<QLineEdit*>()->setText(utf8(days.is_string() ? days.get<std::string>() : days.dump()));

    connect(sound_upload_button, &QPushButton::clicked, this, &SoundSection::upload_announce_wav);
    connect(sound_play_button, &QPushButton::clicked, this, &SoundSection::play_announce_wav);
    QTimer::singleShot(100, this, &SoundSection::update_retention_badge);
}

void SoundSection::set_upload_enabled(bool enabled)
{
    // Only installing is switched; playing and the retention period stay available.
    sound_upload_button->setEnabled(enabled);
}

void SoundSection::play(const std::filesystem::path& file)
{
    // The player returns a reason on failure and nothing on success. The message gives the
    // absolute path, because the announcement's own path is relative and would not tell which
    // folder was meant.
    if (std::optional<std::string> why = sound_player->play(file))
        show_message(MessageKind::warning, "再生エラー",
                     "音声ファイルを再生できません。\n\nファイル: " + utf8(fs::absolute(file).string()) +
                         "\n理由: " + utf8(*why));
}

void SoundSection::update_retention_badge()
{
    const QString text = retention_spin->text();
    const std::optional<long long> days = parse_days(text);
    if (!days)
        return;
    if (*days == 0) {
        retention_badge->setText("[ 無期限保存 ]");
        retention_badge->setStyleSheet("color: #319795; background: #FFFFFF;");
    } else {
        retention_badge->setText(QString("[ %1日間で自動消去 ]").arg(*days));
        retention_badge->setStyleSheet("color: #E53E3E; background: #FFFFFF;");
    }
    settings.set(settings_key::retention_days, *days);
    try {
        settings.save();
    } catch (const std::exception& e) {
        // Not the operator's concern; the store keeps the value for the next save.
        std::cerr << "[SoundSection] saving retention_days failed: " << e.what() << std::endl;
    }
}

void SoundSection::upload_announce_wav()
{
    const QString chosen = choose_announce_file ? choose_announce_file() : QString();
    if (chosen.isEmpty())
        return;
    const fs::path source(chosen.toStdU16String());
    const WavCheck check = get_wav_duration(source);
    switch (check.kind) {
    case WavCheck::Kind::duration:
        break;
    case WavCheck::Kind::error_channels:
        show_message(MessageKind::error, "音声フォーマットエラー",
                     "ステレオ（2チャンネル）の音声ファイルは選択できません。\n\n【対応形式】\n"
                     "・サンプリング周波数: 16000 Hz\n・量子化ビット数: 16 bit\n・チャンネル数: 1 ch (モノラル)\n\n"
                     "音声編集ソフト等で『モノラル』に変換したWAVファイルをご用意ください。");
        return;
    case WavCheck::Kind::error_bitdepth:
        show_message(MessageKind::error, "音声フォーマットエラー",
                     "24bit や 32bit など、量子化ビット数が異なるWAVファイルは選択できません。\n\n【対応形式】\n"
                     "・サンプリング周波数: 16000 Hz\n・量子化ビット数: 16 bit ⚠️\n・チャンネル数: 1 ch (モノラル)\n\n"
                     "非圧縮の『リニアPCM (16bit)』形式に変換したWAVファイルをご用意ください。");
        return;
    case WavCheck::Kind::error_framerate:
        show_message(MessageKind::error, "音声フォーマットエラー",
                     "サンプリング周波数が 16000 Hz ではないWAVファイルは選択できません。\n\n【対応形式】\n"
                     "・サンプリング周波数: 16000 Hz ⚠️\n・量子化ビット数: 16 bit\n・チャンネル数: 1 ch (モノラル)\n\n"
                     "PJSIPとVoskの認識精度を最大化するため、周波数を『16000Hz』に変換してください。");
        return;
    case WavCheck::Kind::absent:
        show_message(MessageKind::error, "ファイル解析エラー",
                     "WAVファイルの破損、または対応していない特殊な圧縮形式（MP3の拡張子偽装など）です。\n\n"
                     "非圧縮の標準的なWAVファイル（リニアPCM形式）を選択してください。");
        return;
    }

    const QString file_name = file_name_of(chosen);
    const QString seconds = utf8(check.seconds_text());
    try {
        fs::create_directories(announce_path().parent_path());
        copy_file_with_times(source, announce_path());
    } catch (const std::exception& e) {
        show_message(MessageKind::error, "コピー失敗", "ファイルの保存中にエラーが発生しました:\n" + utf8(e.what()));
        return;
    }
    sound_status_label->setText(plain_symbols(" アップロード完了: " + file_name + " ➔ [ 再生時間: " + seconds + " 秒 ]"));
    show_message(MessageKind::information, "成功",
                 "システム最適化音声（16000Hz/16bit/モノラル）を確認しました！\n\n音声ガイダンスを新しく更新しました。\n\n"
                 "ファイル名: " + file_name + "\n再生時間: " + seconds + " 秒");
}

void SoundSection::play_announce_wav()
{
    // With an error code, exists() does not throw; a lookup that fails counts as a missing file
    // and gives the same warning.
    std::error_code ec;
    if (!fs::exists(announce_path(), ec)) {
        show_message(MessageKind::warning, "再生エラー", "再生する音声ファイル（sounds/announce.wav）がありません。");
        return;
    }
    // Whatever is installed plays; the check is for installing only.
    play(announce_path());
}
