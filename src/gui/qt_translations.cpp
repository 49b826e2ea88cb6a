/*
 * Loads the qtbase catalogue for Japanese and registers it with the application, handing the
 * translator to the caller.
 */
#include "gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

std::unique_ptr<QTranslator> install_japanese_qt_texts()
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // Qt keeps only the pointer, not ownership.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}
