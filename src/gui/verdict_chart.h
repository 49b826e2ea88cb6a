#pragma once

#include "data/result_summary.h"

#include <QWidget>

#include <vector>

class QLabel;
class VerdictBar;

// The count of each verdict as lying bars, top down in the verdicts' fixed
// order, painted by us. Each bar is a child widget with accessible text.
class VerdictChart : public QWidget {
    Q_OBJECT
public:
    // Room for every known verdict, so the chart keeps its height.
    static constexpr int kRows = 10;

    explicit VerdictChart(QWidget* parent = nullptr);

    void show_counts(const std::vector<ResultSummary::Count>& counts);
    // The bars shown, top down.
    std::vector<const VerdictBar*> bars() const;

private:
    std::vector<VerdictBar*> bars_;
    QLabel* empty_note = nullptr;
};
