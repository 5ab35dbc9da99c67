#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QPainter;

// Bars of how many exits there were in each hour (or each day): the same drawing on the page
// of exits and in the administrator's report. Each bar has its label under it, as many as fit
// (every second, third, ... when they do not), and its number over it where it is not zero.
struct ExitsChartData
{
    QList<int> counts;
    QStringList labels; // one per bar
};

struct ExitsChartColours
{
    QColor bar;
    QColor text;
    QColor line; // the base line
};

// Drawn inside `area` with the painter's font for its labels and numbers.
void paintExitsChart(QPainter &painter, const QRectF &area, const ExitsChartData &data, const ExitsChartColours &colours);

// The chart on a screen, in the theme's colours. A screen reader reads it as what it says:
// its name, and each bar's label and number in its description.
class ExitsChart : public QWidget
{
    Q_OBJECT
public:
    explicit ExitsChart(const QString &name, QWidget *parent = nullptr);

    void setData(ExitsChartData data);
    const ExitsChartData &data() const { return m_data; }
    // "8 AM: 3, 9 AM: 12, ...": the bars that are not zero, or that there were none.
    static QString describe(const ExitsChartData &data);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ExitsChartData m_data;
};
