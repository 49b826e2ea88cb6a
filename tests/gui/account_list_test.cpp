/*
 * Works the account section through its buttons and dialogs, and checks that the table,
 * section.accounts() and the settings file agree after a change. Every test makes a TempWorkDir
 * first, then the SettingsManager and the section on top of it, so the settings file lies in a
 * directory of its own. To see what was saved, the tests load the file again with a new
 * SettingsManager. A ModalDriver has to exist before the click or call that opens a dialog,
 * because that returns only after the dialog has closed.
 */
#include "support/qt_test_main.h"
#include "gui/account_dialog.h"
#include "gui/account_section.h"
#include "gui/window_parts.h"
#include "data/settings.h"
#include "support/modal_driver.h"
#include "support/temp_work_dir.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

QStringList row_texts(QTreeWidget* tree, int row)
{
    QStringList texts;
    for (int column = 0; column < tree->columnCount(); ++column)
        texts << tree->topLevelItem(row)->text(column);
    return texts;
}

// One user/status string per account in list order, such as alice/未登録, so a single comparison
// covers the count, the order and the status.
std::vector<std::string> users_of(const AccountList& accounts)
{
    std::vector<std::string> users;
    for (const AccountRecord& record : accounts)
        users.push_back(record.user + "/" + record.status);
    return users;
}

// The accounts as the next program start reads them from the file.
AccountList saved_accounts()
{
    return SettingsManager().get_accounts();
}

void replace_text(QLineEdit* entry, const QString& text)
{
    entry->selectAll();
    // keyClicks types at the cursor, so the old text has to be selected and removed first.
    QTest::keyClick(entry, Qt::Key_Backspace);
    QTest::keyClicks(entry, text);
}

} // namespace

class AccountListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle("Fusion"); }

    void addingShowsTheRecordMaskedAndSavesItProtected()
    {
        TempWorkDir dir;
        SettingsManager settings;
        AccountSection section(settings);

        // Empty fields are refused, each by its name; the dialog stays open.
        QStringList refusals;
        // With the refusals collected here, no message box opens on top of the dialog while the
        // driver is typing.
        section.show_message = [&](MessageKind, const QString&, const QString& text) { refusals << text; };
        {
            ModalDriver driver([](QWidget* modal) {
                AccountDialog* d = modal_as<AccountDialog>(modal);
                QTest::keyClick(d->server_entry, Qt::Key_Return);
                QTest::keyClicks(d->server_entry, "10.1.1.1:5060");
                QTest::keyClick(d->server_entry, Qt::Key_Return);
                // A failed QVERIFY returns from this lambda only, not from the test, and would
                // leave the Escape below unsent.
                QVERIFY(d->isVisible());
                QTest::keyClick(d->extension_entry, Qt::Key_Escape);
            });
            QTest::mouseClick(part<QPushButton>(section, "add_account_button"), Qt::LeftButton);
            QVERIFY(driver.seen);
        }
        // All four fields were empty at the first Return, yet only the server was named; the
        // second Return named the extension. User and password never came up, as a refusal names
        // the first empty field only.
        QCOMPARE(refusals, QStringList({"「サーバーアドレス」を入力してください。", "「内線」を入力してください。"}));
        {
            ModalDriver driver([](QWidget* modal) {
                AccountDialog* d = modal_as<AccountDialog>(modal);
                QTest::keyClicks(d->server_entry, "10.1.1.1:5060");
                QTest::keyClicks(d->extension_entry, " 201 ");
                QTest::keyClicks(d->user_entry, "alice");
                QTest::keyClicks(d->password_entry, "pass1234");
                QTest::keyClick(d->ok_button, Qt::Key_Return);
            });
            section.add_account();
        }

        // One row, not two: the first dialog ended with Escape and added nothing.
        QCOMPARE(part<QTreeWidget>(section, "account_tree")->topLevelItemCount(), 1);
        QCOMPARE(row_texts(part<QTreeWidget>(section, "account_tree"), 0), (QStringList{"10.1.1.1:5060", "201", "alice", "********", "未登録"}));
        QCOMPARE(users_of(section.accounts()), (std::vector<std::string>{"alice/未登録"}));

        // Nothing here calls save(), so adding the account must have written the file itself.
        const AccountList saved = saved_accounts();
        QCOMPARE(users_of(saved), (std::vector<std::string>{"alice/未登録"}));
        QCOMPARE(saved[0].password, std::string("pass1234"));
        // The password loads back as pass1234 although the file does not hold that text.
        QVERIFY(TempWorkDir::read_file(SettingsManager::file_path()).find("pass1234") == std::string::npos);
    }

    void editKeepsStatusAndDeleteRemovesTheSelectedRow()
    {
        TempWorkDir dir;
        SettingsManager settings;
        AccountSection section(settings);
        // Two accounts are set directly and a third comes in through the dialog, so the list ends
        // up as rows 0 to 2 with both kinds of origin.
        section.set_accounts({{"h:5060", "1", "loaded", "pw", "登録中"}, {"h:5060", "2", "second", "pw", "登録中"}});
        {
            ModalDriver driver([](QWidget* modal) {
                AccountDialog* d = modal_as<AccountDialog>(modal);
                QTest::keyClicks(d->server_entry, "h:5060");
                QTest::keyClicks(d->extension_entry, "3");
                QTest::keyClicks(d->user_entry, "added");
                QTest::keyClicks(d->password_entry, "pw");
                QTest::keyClick(d->user_entry, Qt::Key_Return);
            });
            section.add_account();
        }

        // Edits the first and the last row, one of each origin, and leaves row 1 alone to show
        // that a neighbour is not touched.
        for (int row : {0, 2}) {
            part<QTreeWidget>(section, "account_tree")->setCurrentItem(part<QTreeWidget>(section, "account_tree")->topLevelItem(row));
            ModalDriver driver([](QWidget* modal) {
                AccountDialog* d = modal_as<AccountDialog>(modal);
                // The new text is put together before replace_text clears the entry, so reading
                // the old text in the argument works: loaded becomes loaded-edited.
                replace_text(d->user_entry, d->user_entry->text() + "-edited");
                QTest::keyClick(d->user_entry, Qt::Key_Return);
            });
            QTest::mouseClick(part<QPushButton>(section, "edit_account_button"), Qt::LeftButton);
            QVERIFY(driver.seen);
        }
        const std::vector<std::string> edited{"loaded-edited/登録中", "second/登録中", "added-edited/未登録"};
        QCOMPARE(users_of(section.accounts()), edited);
        QCOMPARE(part<QTreeWidget>(section, "account_tree")->topLevelItem(2)->text(2), QString("added-edited"));
        QCOMPARE(users_of(saved_accounts()), edited);

        part<QTreeWidget>(section, "account_tree")->setCurrentItem(part<QTreeWidget>(section, "account_tree")->topLevelItem(1));
        // 削除 asks first; No keeps the account.
        QStringList asked;
        bool delete_it = false;
        // Takes the place of the question box. delete_it is captured by reference, so the same
        // handler answers No to the first click and Yes to the second.
        section.confirm = [&](const QString&, const QString& text) {
            asked << text;
            return delete_it;
        };
        QTest::mouseClick(part<QPushButton>(section, "delete_account_button"), Qt::LeftButton);
        // The question counts accounts from one: row 1 is account 2.
        QCOMPARE(asked, QStringList({"SIPアカウント 2（second / h:5060）を削除しますか？"}));
        QCOMPARE(section.accounts().size(), size_t(3));
        delete_it = true;
        QTest::mouseClick(part<QPushButton>(section, "delete_account_button"), Qt::LeftButton);
        const std::vector<std::string> left{"loaded-edited/登録中", "added-edited/未登録"};
        QCOMPARE(users_of(section.accounts()), left);
        QCOMPARE(part<QTreeWidget>(section, "account_tree")->topLevelItemCount(), 2);
        QCOMPARE(users_of(saved_accounts()), left);
    }

    void cancelOrNoSelectionChangesNothing()
    {
        TempWorkDir dir;
        SettingsManager settings;
        AccountSection section(settings);
        section.set_accounts({{"h:5060", "1", "one", "pw", "登録中"}});
        settings.save();
        const std::string file_before = TempWorkDir::read_file(SettingsManager::file_path());

        part<QTreeWidget>(section, "account_tree")->clearSelection();
        for (QPushButton* button : {part<QPushButton>(section, "edit_account_button"), part<QPushButton>(section, "delete_account_button")}) {
            // The driver does nothing here but note whether a dialog came up, and a new one for
            // each button keeps the two results apart.
            ModalDriver driver([](QWidget*) {});
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!driver.seen);
        }
        part<QTreeWidget>(section, "account_tree")->setCurrentItem(part<QTreeWidget>(section, "account_tree")->topLevelItem(0));
        {
            ModalDriver driver([](QWidget* modal) {
                AccountDialog* d = modal_as<AccountDialog>(modal);
                replace_text(d->user_entry, "changed");
                QTest::keyClick(d->user_entry, Qt::Key_Escape);
            });
            section.edit_account();
            QVERIFY(driver.seen);
        }
        {
            ModalDriver driver([](QWidget* modal) { modal_as<AccountDialog>(modal)->close(); });
            section.add_account();
            QVERIFY(driver.seen);
        }
        QCOMPARE(users_of(section.accounts()), (std::vector<std::string>{"one/登録中"}));
        QCOMPARE(part<QTreeWidget>(section, "account_tree")->topLevelItemCount(), 1);
        QCOMPARE(TempWorkDir::read_file(SettingsManager::file_path()), file_before);
    }

    // Each account tells its registration state and keeps the reason its
    // line last failed for.
    void eachAccountShowsItsRegistrationStateAndLastFailure()
    {
        TempWorkDir dir;
        SettingsManager settings;
        AccountSection section(settings);
        section.set_accounts({{"h:5060", "1", "one", "pw", "登録中"}, {"h:5060", "2", "two", "pw", "登録中"}});
        auto* tree = part<QTreeWidget>(section, "account_tree");
        // The status 登録中 set above is not what the table shows: until a line state arrives the
        // account reads 未登録.
        QCOMPARE(tree->topLevelItem(0)->text(4), QString("未登録"));
        section.show_line_state(0, LineState{LineState::Kind::failed, {}, "403 Forbidden", {}});
        section.show_line_state(1, LineState{LineState::Kind::idle, {}, {}, {}});
        QCOMPARE(tree->topLevelItem(0)->text(4), QString("登録失敗: 403 Forbidden"));
        QCOMPARE(tree->topLevelItem(1)->text(4), QString("登録済"));
        section.show_line_state(0, LineState{LineState::Kind::registering, {}, {}, {}});
        // Neither this state nor the one before carries a reason, so the 403 Forbidden in the next
        // check has to come from what the section kept.
        section.show_line_state(0, LineState{LineState::Kind::calling, "0311", {}, {}});
        QCOMPARE(tree->topLevelItem(0)->text(4), QString("登録済（前回の失敗: 403 Forbidden）"));
        QCOMPARE(tree->topLevelItem(0)->toolTip(4), tree->topLevelItem(0)->text(4));
    }
};

BRENVIK_QTEST_MAIN(AccountListTest)
#include "account_list_test.moc"
