/*
 * Drives the account dialog with key presses, clicks and input-method text, and checks the record
 * it hands back. Two tests never run the dialog: they read its fields or call ok() directly. The
 * other two call show(), which returns only once the dialog has closed, so a ModalDriver is set up
 * beforehand to act on the open dialog. Each test builds its own dialog, and what they share is
 * the application style set once at the start.
 */
#include "support/qt_test_main.h"
#include "gui/account_dialog.h"
#include "support/modal_driver.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Japanese text arrives through the input method, not as key presses.
void commit_text(QLineEdit* entry, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(entry, &event);
}

} // namespace

// Qt Test runs initTestCase once before the tests, and calls a test once for each row added by the
// slot of the same name ending in _data.
class AccountDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Qt draws Fusion itself, so the size and colours checked below do not depend on the desktop's
    // native style.
    void initTestCase() { QApplication::setStyle("Fusion"); }

    void placeholdersCountAsEmptyAndTypedTextIsTrimmed()
    {
        QWidget parent;
        parent.setStyleSheet("QWidget { background: #F8F9FA; }");
        AccountDialog dialog(&parent, nullptr);
        QCOMPARE(dialog.windowTitle(), QString("SIPアカウント登録"));
        QCOMPARE(dialog.size(), QSize(460, 270));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.password_entry->placeholderText(), QString("パスワードを入力"));
        QCOMPARE(dialog.extension_entry->placeholderText(), QString("例: 101"));
        QCOMPARE(dialog.user_entry->palette().color(QPalette::PlaceholderText), QColor("#999999"));
        for (QLineEdit* entry : {dialog.server_entry, dialog.extension_entry, dialog.user_entry, dialog.password_entry})
            QCOMPARE(dialog.get_clean_text(entry), QString());

        commit_text(dialog.user_entry, "ユーザー名または内線番号");   // typed, but it is the placeholder
        QTest::keyClicks(dialog.extension_entry, " 101 ");
        // Only blanks at the ends may go: the space inside pbx 1 has to survive, while " 101 "
        // comes back as 101.
        QTest::keyClicks(dialog.server_entry, " pbx 1:5060\t");
        QTest::keyClicks(dialog.password_entry, "secret12");
        QCOMPARE(dialog.get_clean_text(dialog.user_entry), QString());
        QCOMPARE(dialog.get_clean_text(dialog.extension_entry), QString("101"));
        QCOMPARE(dialog.get_clean_text(dialog.server_entry), QString("pbx 1:5060"));
        QCOMPARE(dialog.get_clean_text(dialog.password_entry), QString("secret12"));
        // displayText() is what the user sees, one star for each of the eight characters, while
        // get_clean_text gives the real password.
        QCOMPARE(dialog.password_entry->displayText(), QString("********"));

        // The dialog's look stays with the dialog.
        QVERIFY(qApp->styleSheet().isEmpty());
        QCOMPARE(parent.styleSheet(), QString("QWidget { background: #F8F9FA; }"));
    }

    void returnRunsOkWhereverTheFocusIs_data()
    {
        // The word picks the widget that has the focus; server-enter also changes the key from
        // Return to Enter, the one on the keypad.
        QTest::addColumn<QString>("focus");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("ok button") << "ok";
        QTest::newRow("password field") << "password";
        QTest::newRow("enter key in server field") << "server-enter";
    }

    void returnRunsOkWhereverTheFocusIs()
    {
        QFETCH(QString, focus);
        AccountDialog dialog(nullptr, nullptr);
        ModalDriver driver([&](QWidget* modal) {
            AccountDialog* d = modal_as<AccountDialog>(modal);
            QTest::keyClicks(d->server_entry, "10.0.0.5:5060");
            QTest::keyClicks(d->extension_entry, "101");
            QTest::keyClicks(d->user_entry, "1001");
            QTest::keyClicks(d->password_entry, "pw");
            // The buttons and the fields are of different classes, so the casts give the branches
            // one common type. An unknown word ends up at the server field.
            QWidget* target = focus == "cancel" ? static_cast<QWidget*>(d->cancel_button)
                              : focus == "ok"   ? static_cast<QWidget*>(d->ok_button)
                              : focus == "password" ? static_cast<QWidget*>(d->password_entry)
                                                    : static_cast<QWidget*>(d->server_entry);
            target->setFocus();
            // Even with the focus on the cancel button this key has to accept, so that row fails
            // if the focused button takes the key for itself.
            QTest::keyClick(target, focus == "server-enter" ? Qt::Key_Enter : Qt::Key_Return);
        });
        const std::optional<AccountRecord> result = dialog.show();
        QVERIFY(driver.seen);
        QVERIFY(!driver.left_open);
        QVERIFY(result.has_value());
        QCOMPARE(result->server, std::string("10.0.0.5:5060"));
        QCOMPARE(result->extension, std::string("101"));
        QCOMPARE(result->password, std::string("pw"));
        QCOMPARE(result->status, std::string());
    }

    void cancelEscapeAndCloseGiveNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("escape in a field") << "escape-field";
        QTest::newRow("escape on the ok button") << "escape-ok";
        QTest::newRow("window close control") << "close";
    }

    void cancelEscapeAndCloseGiveNothing()
    {
        QFETCH(QString, how);
        const AccountRecord account{"pbx:5060", "101", "101", "pw", "登録中"};
        AccountDialog dialog(nullptr, &account);
        ModalDriver driver([&](QWidget* modal) {
            AccountDialog* d = modal_as<AccountDialog>(modal);
            QTest::keyClicks(d->user_entry, "changed");
            if (how == "cancel")
                QTest::mouseClick(d->cancel_button, Qt::LeftButton);
            else if (how == "escape-field")
                QTest::keyClick(d->user_entry, Qt::Key_Escape);
            else if (how == "escape-ok")
                QTest::keyClick(d->ok_button, Qt::Key_Escape);
            else
                d->close();
        });
        QVERIFY(!dialog.show().has_value());
        QVERIFY(driver.seen);
        QVERIFY(!driver.left_open);
        QVERIFY(!dialog.result.has_value());
    }

    void editPrefillsMaskedAndAClearedFieldCountsAsEmpty()
    {
        const AccountRecord account{"pbx.local:5080", "", "alice", "pass1234", "登録中"};
        AccountDialog dialog(nullptr, &account);
        QCOMPARE(dialog.windowTitle(), QString("SIPアカウント編集"));
        QStringList refusals;
        // Collecting the refusals here instead of opening a message box lets the test call ok()
        // without a ModalDriver.
        dialog.show_message = [&](MessageKind, const QString& title, const QString& text) { refusals << title + "|" + text; };
        QCOMPARE(dialog.server_entry->text(), QString("pbx.local:5080"));
        QCOMPARE(dialog.extension_entry->text(), QString());   // placeholder stays
        QCOMPARE(dialog.password_entry->displayText(), QString("********"));
        QCOMPARE(dialog.password_entry->palette().color(QPalette::Text), QColor("#000000"));

        // The cleared user and the empty extension are refused, one at a time, by name.
        dialog.user_entry->selectAll();
        QTest::keyClick(dialog.user_entry, Qt::Key_Backspace);
        // Both fields are empty now, but ok() stops at the first one, the extension. With 102
        // filled in, the next call gets as far as the user, which makes two refusals in all.
        dialog.ok();
        QVERIFY(!dialog.result.has_value());
        QTest::keyClicks(dialog.extension_entry, "102");
        dialog.ok();
        QVERIFY(!dialog.result.has_value());
        QCOMPARE(refusals, QStringList({"SIPアカウント編集|「内線」を入力してください。",
                                        "SIPアカウント編集|「SIPアカウント」を入力してください。"}));
        QTest::keyClicks(dialog.user_entry, "bob");
        dialog.ok();
        QVERIFY(dialog.result.has_value());
        QCOMPARE(dialog.result->server, std::string("pbx.local:5080"));
        QCOMPARE(dialog.result->user, std::string("bob"));
        // The password was never touched, so the stored one comes back and not the stars shown for
        // it.
        QCOMPARE(dialog.result->password, std::string("pass1234"));
    }
};

// Q_OBJECT in a source file needs the moc output included after the class; without it the
// meta-object functions are missing at link time.
BRENVIK_QTEST_MAIN(AccountDialogTest)
#include "account_dialog_test.moc"
