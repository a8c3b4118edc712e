// rastcompare: compares two TIFF images pixel by pixel.
//
// rastcompare.cpp holds the command line, the checks of the two images and
// the pixel loop; compare_report.cpp holds the running statistics and the
// two reports (text lines, or a CGATS sheet).
#ifndef TNW_RASTCOMPARE_H
#define TNW_RASTCOMPARE_H

#include "tintwell.h"

// A running record of one measured quantity, in this order.
struct RunningStats {
    double count;
    double sum;
    double sumOfSquares;
    double minimum;
    double maximum;
};

// Channels a comparison can measure: gray 1, RGB 3, CMYK 4.
constexpr int kMaxCompareChannels = 4;

extern RunningStats ChannelStats[kMaxCompareChannels];
extern RunningStats CountDiffStats;  // the combined digital-count difference
extern RunningStats DeltaEStats;     // dE 1976, only when both images embed a profile

// Ends the process with status 1 after "\nError RASTCOMPARE: <message>.\n"
// on standard error, releasing the Lab profile and closing the TIFFs first.
[[noreturn]] void ExitWithError(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Count, sum and sum of squares 0, maximum 0, minimum 1e10.
void ResetStats(RunningStats *stats);

// One sample into the record; inline, since it runs for every pixel.
inline void AddStatsSample(RunningStats *stats, double x)
{
    stats->sum += x;
    stats->sumOfSquares += x * x;
    stats->count += 1;
    if (x > stats->maximum)
        stats->maximum = x;
    if (x < stats->minimum)
        stats->minimum = x;
}

// sum / count (0/0 without samples).
double StatsMean(const RunningStats *stats);

// The sample standard deviation; 0 for a single sample, the radicand taken
// as 0 when rounding makes it negative (a constant difference); 0/0 without
// samples.
double StatsStdDev(const RunningStats *stats);

// (255 - mean) / 255 x 100.
double StatsPercentEqual(const RunningStats *stats);

// The two summary lines on standard output (the second only when a colour
// difference was measured).
void PrintTextReport();

// The CGATS sheet of the statistics, saved to `sheetName`: one row per
// compared channel (`channels` 1, 3 or 4, else "Internal error: Bad
// ColorSpace"), then EUCLIDEAN and COLORIMETRIC. The comment names the two
// inputs. A sheet that cannot be saved ends the run with "Unable to create
// '%s'".
void WriteCgatsReport(const char *sheetName, int channels, const char *firstName,
                      const char *secondName);

#endif
