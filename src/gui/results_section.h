#pragma once

#include "data/result_rows.h"
#include "data/result_summary.h"
#include "engine/campaign/run_counts.h"

#include <QGroupBox>

#include <QStringList>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QMenu;
class QToolButton;
class QLabel;
class QTableWidget;
class VerdictChart;

// The results: each number's latest row of result.csv in the order of their
// start times, a filter by one or several verdicts, the count of each
// verdict as a bar chart and the pace.
class ResultsSection : public QGroupBox {
    Q_OBJECT
public:
    static constexpr const char* kAllVerdicts = "すべて";

    explicit ResultsSection(QWidget* parent = nullptr);

    // A row of a number already shown takes that row's place.
    void add_rows(const std::vector<ResultRow>& rows);
    void clear_rows();
    // Every row added, superseded ones included (indices of row_activated).
    const std::vector<ResultRow>& rows() const { return rows_; }
    // The counts of the rows shown: one per number.
    const ResultSummary& summary() const { return summary_; }

    // Shows only rows of `verdict` (kAllVerdicts: every row).
    void set_filter(const QString& verdict);
    // Shows only rows of these verdicts (none: every row).
    void set_filter(const QStringList& verdicts);
    // The verdicts the filter shows; empty for every row.
    std::vector<std::string> shown_verdicts() const;
    // The rows the table shows, in order.
    int visible_row_count() const;
    // Row `index` (into rows()) has a recording: marked on its time cell.
    void mark_recording(int index);
    bool has_recording_mark(int table_row) const;

    // Where the run stands, its elapsed time and its pace: `done_in_run`
    // numbers got their rows in `elapsed`; the time left counts the calls
    // under way.
    void show_pace(std::chrono::seconds elapsed, int done_in_run, const RunCounts& counts);
    void clear_pace();
    // Where the list stands while no run goes on (after a start-up or an import).
    void show_standing(const RunCounts& counts);

    // Below this width the chart and the pace go under the table.
    static constexpr int kBesideTableWidth = 760;

    // The rows shown are of a run that had no speech model: its
    // recordings were not transcribed.
    void set_not_transcribed(bool shown);
    bool not_transcribed_shown() const;

signals:
    // A row was double-clicked; `index` into rows().
    void row_activated(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_counts();
    void apply_filter();
    void choose_several();
    void several_ticked();
    QString shown_verdict() const;
    bool shown(const QString& verdict) const;
    int table_row_for(const std::string& datetime) const;

    std::vector<ResultRow> rows_;
    ResultSummary summary_;
    QTableWidget* table = nullptr;
    QGridLayout* grid = nullptr;
    QWidget* side = nullptr;
    QBoxLayout* side_layout = nullptr;
    bool stacked = false;
    QComboBox* filter = nullptr;
    QToolButton* several_button = nullptr;
    QCheckBox* speech_columns = nullptr;
    QMenu* several_menu = nullptr;
    QStringList several;   // the verdicts chosen with several_button; empty when the combo decides
    // The table row index (into rows_) that shows each number.
    std::unordered_map<std::string, int> shown_index;
    VerdictChart* chart = nullptr;
    QLabel* counts_label = nullptr;
    QLabel* pace_label = nullptr;
    QLabel* elapsed_label = nullptr;
    QLabel* left_label = nullptr;
    QLabel* speech_label = nullptr;
};
