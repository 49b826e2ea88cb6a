#pragma once

#include <QWidget>

class QPushButton;

// The work after a run, beside the results: the imported list written out
// with each number's verdict (as the filter shows them), and a new run over
// the numbers that came out uncertain. The buttons only announce a press.
class ResultsActions : public QWidget {
    Q_OBJECT
public:
    explicit ResultsActions(QWidget* parent = nullptr);

    // Neither during a run: the list and result.csv belong to it.
    void set_calling(bool calling);

signals:
    void export_with_list_requested();
    void recheck_requested();

private:
    QPushButton* export_with_list_button = nullptr;
    QPushButton* recheck_button = nullptr;
};
