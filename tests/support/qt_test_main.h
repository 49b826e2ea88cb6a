#pragma once

// The main of the window tests: Qt Test's own, and a warning of Qt's about
// an object used from a thread it does not belong to fails the program.
// Such a use corrupts widgets' state long before anything crashes, so the
// warning is the fault itself.

#include <QApplication>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <cstdio>

namespace qt_test_main {

inline std::atomic<int> thread_warnings{0};
inline QtMessageHandler qt_test_handler = nullptr;

inline bool is_thread_warning(const QString& message)
{
    static const QRegularExpression pattern(
        "different thread|another thread|from a different thread|QBasicTimer can only be used|"
        "outside the GUI thread|not safe to use pixmaps|Cannot send events to objects owned");
    return pattern.match(message).hasMatch();
}

inline void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && is_thread_warning(message)) {
        ++thread_warnings;
        std::fprintf(stderr, "FAIL! Qt warns of an object used across threads: %s\n", qPrintable(message));
        std::fflush(stderr);
    }
    qt_test_handler(type, context, message);
}

// Qt Test puts its own handler in place as it starts: ours goes in after,
// and hands every message on to it.
template <class Test>
int run(int argc, char** argv)
{
    QTest::Internal::callInitMain<Test>();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    Test test;
    QTest::qInit(&test, argc, argv);
    qt_test_handler = qInstallMessageHandler(handler);
    int code = QTest::qRun();
    qInstallMessageHandler(qt_test_handler);
    QTest::qCleanup();
    if (thread_warnings > 0) {
        std::fprintf(stderr, "FAIL! %d warning(s) of Qt about objects used across threads\n", thread_warnings.load());
        code = code ? code : 1;
    }
    return code;
}

} // namespace qt_test_main

#define BRENVIK_QTEST_MAIN(Test)                      \
    int main(int argc, char** argv)                   \
    {                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                    \
        return qt_test_main::run<Test>(argc, argv);   \
    }
