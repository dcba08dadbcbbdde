#pragma once

#include "graphs/graphFileReader.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QPainter;

// A custom-painted graph of values against the time of day: any number of curves in a framed
// plot with ticks, labels and titles, scaled either to the whole day or to a window ending at the
// latest sample. Callers set the public fields and then call autoscale(), which repaints.
//
// Times are seconds after midnight of the graph's fixed day; the ten-minute window may start
// on the day before (negative) or end on the day after.
class popupGraph : public QWidget {
    Q_OBJECT
public:
    popupGraph(const QString& title, const QString& xTitle, const QString& yTitle, QTime xMin,
               QTime xMax, double yMin, double yMax, std::chrono::seconds xResolution,
               double yResolution, const QStringList& legendTitles, const QList<QColor>& colors,
               const QList<Qt::PenStyle>& styles, const QList<QStringList>& x,
               const QList<QStringList>& y, const QList<QPointF>& points, int screenWidth,
               int screenHeight, QWidget* parent = nullptr);
    ~popupGraph() override;

    QString p_title;
    // As drawn; each paint takes them from the per-curve titles when there are curves.
    QString xAxesTitle;
    QString yAxesTitle;
    QStringList p_xTitleArray;
    QStringList p_yTitleArray;
    QStringList rawlabels{QStringLiteral("UTC Time"), QStringLiteral("Irradiance (W/m²)")};

    std::chrono::seconds p_xMin;
    std::chrono::seconds p_xMax;
    double p_yMin;
    double p_yMax;
    std::chrono::seconds p_xResolution;
    double p_yResolution;

    // One list per curve: time texts "HH:MM:SS" and value texts; an empty value or one holding
    // "N/A" is a gap.
    QList<QStringList> p_graphx;
    QList<QStringList> p_graphy;
    QList<QColor> p_legendColor;
    QList<Qt::PenStyle> p_legendStyle;
    QList<bool> lineVisabilityArray;
    QStringList serialNoArray;
    // Kept for the callers that describe their curves; nothing is drawn from them.
    QStringList p_legendArray;
    QStringList p_fileArray;
    QList<QPointF> p_points;
    bool legendOn = true;

    // true: the window of timeWindow before the latest sample; false: the whole day.
    bool windowView = true;
    std::chrono::seconds timeWindow{std::chrono::minutes(10)};
    // The time of the latest sample in the graph file, in the graph's time base.
    std::optional<QTime> lastMeasTime;

    // The last read of the graph file.
    QStringList timeArray;
    QStringList GHI_Array;
    QStringList DNI_Array;
    QStringList DHI_Array;

    int p_xBufferL = 100;
    int p_xBufferR = 25;
    int p_yBuffer = 50;
    int xTickBuffer = 20;
    int yTickBuffer = 5;
    int xAxesTitleBuffer = 5;
    int tickFontSize = 10;
    int axesTitleFontSize = 12;
    int titleFontSize = 14;
    // The width of one label character, estimated from the screen height so that the label
    // thinning is the same on every run on one screen.
    double char8PixelHeight;

    // Recomputes the x and y ranges and tick steps from the curves, their visibility and the
    // view, then repaints. A failure is logged and leaves the graph as far as it got.
    void autoscale();

    // The graph file's times, GHI, DNI and DHI; nothing (and a log line) when the file cannot be
    // read or holds a line of fewer than four fields. A line whose time is none is left out, so
    // that the curves go on past it, and logged once, by its line number.
    std::optional<GraphFileColumns> parse_rsboutputFile(const QString& path);
    // Reads the graph file into timeArray, GHI_Array, DNI_Array and DHI_Array and makes them the
    // three curves' data (x: the times, y: GHI, DNI, DHI). Only lines appended since the last
    // read are read, and the columns grow in place. False, with everything left as it was,
    // when parse_rsboutputFile would give nothing.
    bool loadGraphFile(const QString& path);
    // Makes `read`, a whole read of the file at `path` made elsewhere (the time-base worker's,
    // as it rewrote the file), the last read, with the lines appended to the file since read as
    // loadGraphFile reads them: what a whole read of the file now would give. False, with
    // everything left as it was, when the file is no longer the one `read` was made of, or
    // cannot be read; an ordinary loadGraphFile then reads it whole.
    bool takeGraphFile(const QString& path, GraphFileReader::Update&& read);

    struct Tick {
        double position; // x of an x tick, y of a y tick, in widget pixels
        QString label;
        bool labelled;
        bool dark; // labelled while its neighbours are not
    };
    // The ticks the next paint draws; throws a TesselError where the range cannot be divided.
    QList<Tick> xAxisTicks() const;
    QList<Tick> yAxisTicks() const;

    // Off: every read takes the whole file, and every autoscale and paint parses every text
    // again and draws every sample; the plain way, kept as the yardstick of the cached one.
    void setCaching(bool on);
    bool caching() const;

    // A moment marked across the plot by a thin vertical line, with its words in the tooltip of
    // the line (a logbook entry). `at` is in the graph's time, as the curves' samples are.
    struct Mark {
        std::chrono::seconds at;
        QString text;
        bool operator==(const Mark&) const = default;
    };
    inline static const QColor kMarkColor{150, 90, 0};
    // Repaints when they differ from the marks shown; those outside the x range are not drawn.
    void setMarks(const QList<Mark>& marks);
    const QList<Mark>& marks() const { return marks_; }
    // The x of a time in widget pixels as the last autoscale placed it (a mark's column).
    double xOfTime(std::chrono::seconds at) const;
    // The texts of the marks within a few pixels of x, newest last; empty where none is.
    QStringList markTextsAt(double x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void p_drawBackground(QPainter& painter);
    void p_drawTitle(QPainter& painter);
    // Draws curve `curve` into the curve image from sample `from` on.
    void p_graph_it(int curve, qsizetype from);
    void p_drawAxes(QPainter& painter);
    void p_drawAxesTitles(QPainter& painter);
    void drawMarks(QPainter& painter);

    void chooseAxesTitles();
    void drawCurves(QPainter& painter);
    // After an autoscale that left the scale and everything else drawn as the last paint had
    // them: draws the samples appended since into the curve image and repaints only the pixels
    // that changed. False when a whole paint is needed.
    bool drawAppendedSamples();
    std::chrono::seconds windowEnd() const;
    template <class Body> bool step(int id, Body&& body);

    // Logs a failure once, until the same step succeeds again, so that a fault that lasts
    // from paint to paint adds one line to the log, not one per paint.
    void reportFailure(int step, const QString& text);
    void clearFailure(int step);

    struct State;
    std::unique_ptr<State> state_;
    // Until then the y labels are whole numbers, as the constructor's scale is.
    bool autoscaledWithCurves_ = false;
    QList<Mark> marks_;
};
