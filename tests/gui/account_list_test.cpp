#include "gui/account_dialog.h"
#include "gui/gui.h"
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
        MainWindow window(settings);

        {
            ModalDriver driver([](QWidget* modal) { QTest::keyClick(modal_as<AccountDialog>(modal)->server_entry, Qt::Key_Return); });
            QTest::mouseClick(window.add_account_button, Qt::LeftButton);
            QVERIFY(driver.seen);
        }
        {
            ModalDriver driver([](QWidget* modal) {
                AccountDialog* d = modal_as<AccountDialog>(modal);
                QTest::keyClicks(d->server_entry, "10.1.1.1:5060");
                QTest::keyClicks(d->extension_entry, " 201 ");
                QTest::keyClicks(d->user_entry, "alice");
                QTest::keyClicks(d->password_entry, "pass1234");
                QTest::keyClick(d->ok_button, Qt::Key_Return);
            });
            window.add_account();
        }

        QCOMPARE(window.account_tree->topLevelItemCount(), 2);
        QCOMPARE(row_texts(window.account_tree, 0), (QStringList{"", "", "", ""}));
        QCOMPARE(row_texts(window.account_tree, 1), (QStringList{"10.1.1.1:5060", "201", "alice", "********"}));
        QCOMPARE(users_of(window.accounts), (std::vector<std::string>{"/未登録", "alice/未登録"}));

        const AccountList saved = saved_accounts();
        QCOMPARE(users_of(saved), (std::vector<std::string>{"/未登録", "alice/未登録"}));
        QCOMPARE(saved[1].password, std::string("pass1234"));
        QVERIFY(TempWorkDir::read_file(SettingsManager::file_path()).find("pass1234") == std::string::npos);
    }

    void editKeepsStatusAndDeleteRemovesTheSelectedRow()
    {
        TempWorkDir dir;
        SettingsManager settings;
        MainWindow window(settings);
        window.accounts = {{"h:5060", "1", "loaded", "pw", "登録中"}, {"h:5060", "2", "second", "pw", "登録中"}};
        window.refresh_account_tree();
        {
            ModalDriver driver([](QWidget* modal) {
                AccountDialog* d = modal_as<AccountDialog>(modal);
                QTest::keyClicks(d->user_entry, "added");
                QTest::keyClick(d->user_entry, Qt::Key_Return);
            });
            window.add_account();
        }

        for (int row : {0, 2}) {
            window.account_tree->setCurrentItem(window.account_tree->topLevelItem(row));
            ModalDriver driver([](QWidget* modal) {
                AccountDialog* d = modal_as<AccountDialog>(modal);
                replace_text(d->user_entry, d->user_entry->text() + "-edited");
                QTest::keyClick(d->user_entry, Qt::Key_Return);
            });
            QTest::mouseClick(window.edit_account_button, Qt::LeftButton);
            QVERIFY(driver.seen);
        }
        const std::vector<std::string> edited{"loaded-edited/登録中", "second/登録中", "added-edited/未登録"};
        QCOMPARE(users_of(window.accounts), edited);
        QCOMPARE(window.account_tree->topLevelItem(2)->text(2), QString("added-edited"));
        QCOMPARE(users_of(saved_accounts()), edited);

        window.account_tree->setCurrentItem(window.account_tree->topLevelItem(1));
        QTest::mouseClick(window.delete_account_button, Qt::LeftButton);   // no question asked
        const std::vector<std::string> left{"loaded-edited/登録中", "added-edited/未登録"};
        QCOMPARE(users_of(window.accounts), left);
        QCOMPARE(window.account_tree->topLevelItemCount(), 2);
        QCOMPARE(users_of(saved_accounts()), left);
    }

    void cancelOrNoSelectionChangesNothing()
    {
        TempWorkDir dir;
        SettingsManager settings;
        MainWindow window(settings);
        window.accounts = {{"h:5060", "1", "one", "pw", "登録中"}};
        window.refresh_account_tree();
        // The retention control saves the store once after start; let it, so
        // the file below changes only through the account list.
        QTRY_VERIFY(!window.retention_badge->text().isEmpty());
        window.save_accounts();
        const std::string file_before = TempWorkDir::read_file(SettingsManager::file_path());

        window.account_tree->clearSelection();
        for (QPushButton* button : {window.edit_account_button, window.delete_account_button}) {
            ModalDriver driver([](QWidget*) {});
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!driver.seen);
        }
        window.account_tree->setCurrentItem(window.account_tree->topLevelItem(0));
        {
            ModalDriver driver([](QWidget* modal) {
                AccountDialog* d = modal_as<AccountDialog>(modal);
                replace_text(d->user_entry, "changed");
                QTest::keyClick(d->user_entry, Qt::Key_Escape);
            });
            window.edit_account();
            QVERIFY(driver.seen);
        }
        {
            ModalDriver driver([](QWidget* modal) { modal_as<AccountDialog>(modal)->close(); });
            window.add_account();
            QVERIFY(driver.seen);
        }
        QCOMPARE(users_of(window.accounts), (std::vector<std::string>{"one/登録中"}));
        QCOMPARE(window.account_tree->topLevelItemCount(), 1);
        QCOMPARE(TempWorkDir::read_file(SettingsManager::file_path()), file_before);
    }
};

QTEST_MAIN(AccountListTest)
#include "account_list_test.moc"
