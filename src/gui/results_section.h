#pragma once

#include "data/result_rows.h"
#include "data/result_summary.h"
#include "engine/campaign/run_counts.h"

#include <QGroupBox>

#include <chrono>
#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;
class VerdictChart;

// The results: the rows of result.csv as they are written, a filter by
// verdict, the count of each verdict as a bar chart and the pace.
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

    // Where the run stands, its elapsed time and its pace: `done_in_run`
    // numbers got their rows in `elapsed`; the time left counts the calls
    // under way.
    void show_pace(std::chrono::seconds elapsed, int done_in_run, const RunCounts& counts);
    void clear_pace();

    // The rows shown are of a run that had no speech model: its
    // recordings were not transcribed.
    void set_not_transcribed(bool shown);
    bool not_transcribed_shown() const;

signals:
    // A row was double-clicked; `index` into rows().
    void row_activated(int index);

private:
    void update_counts();
    void apply_filter();
    QString shown_verdict() const;

    std::vector<ResultRow> rows_;
    ResultSummary summary_;
    QTableWidget* table = nullptr;
    QComboBox* filter = nullptr;
    VerdictChart* chart = nullptr;
    QLabel* counts_label = nullptr;
    QLabel* pace_label = nullptr;
    QLabel* elapsed_label = nullptr;
    QLabel* left_label = nullptr;
    QLabel* speech_label = nullptr;
};
