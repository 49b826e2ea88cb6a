#pragma once

#include "data/result_rows.h"
#include "data/result_summary.h"

#include <QGroupBox>

#include <chrono>
#include <vector>

class QBarCategoryAxis;
class QBarSet;
class QChart;
class QComboBox;
class QLabel;
class QTableWidget;
class QValueAxis;

// The results section: the rows of result.csv as they are written, a filter
// by verdict, the count of each verdict as a bar chart and the pace.
class ResultsSection : public QGroupBox {
    Q_OBJECT
public:
    static constexpr const char* kAllVerdicts = "すべて";

    explicit ResultsSection(QWidget* parent = nullptr);

    void add_rows(const std::vector<ResultRow>& rows);
    void clear_rows();
    const std::vector<ResultRow>& rows() const { return rows_; }
    const ResultSummary& summary() const { return summary_; }

    // Shows only rows of `verdict` (kAllVerdicts: every row).
    void set_filter(const QString& verdict);
    // The rows the table shows, in order.
    int visible_row_count() const;

    // Elapsed time of the run, its pace and the numbers still to call.
    void show_pace(std::chrono::seconds elapsed, int done, int remaining);
    void clear_pace();

signals:
    // A row was double-clicked; `index` into rows().
    void row_activated(int index);

private:
    void update_chart();
    void apply_filter();

    std::vector<ResultRow> rows_;
    ResultSummary summary_;
    QTableWidget* table = nullptr;
    QComboBox* filter = nullptr;
    QChart* chart = nullptr;
    QBarSet* bars = nullptr;
    QBarCategoryAxis* verdict_axis = nullptr;
    QValueAxis* count_axis = nullptr;
    QLabel* pace_label = nullptr;
    QLabel* elapsed_label = nullptr;
    QLabel* left_label = nullptr;
};
