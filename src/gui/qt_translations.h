#pragma once

#include <memory>

class QTranslator;

// Installs Qt's own Japanese texts (qtbase_ja.qm: file dialogs, message-box
// buttons, prompts) for the application. The translator must outlive their
// use; null when the file is not installed, and Qt's texts stay English.
std::unique_ptr<QTranslator> install_japanese_qt_texts();
