// rastcompare's running statistics and its two reports.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "rastcompare.h"
#include "tool_report.h"

RunningStats ChannelStats[kMaxCompareChannels];
RunningStats CountDiffStats;
RunningStats DeltaEStats;

namespace {

// Far above any difference measured, so the first sample becomes the minimum.
constexpr double kStartMinimum = 10000000000.0;

// Differences are measured against the 255 of an 8-bit digital count, the
// colour difference included.
constexpr double kFullScale = 255.0;

// The comment that names the two inputs holds at most this many characters.
constexpr size_t kCommentSize = 256;

const char *const kSheetType = "RASTCOMPARE";

struct ChannelRows {
    int channels;
    const char *names[kMaxCompareChannels];
};

const ChannelRows kChannelRows[] = {
    {1, {"GRAY_PLANE"}},
    {3, {"R_PLANE", "G_PLANE", "B_PLANE"}},
    {4, {"C_PLANE", "M_PLANE", "Y_PLANE", "K_PLANE"}},
};

const char *const kFieldNames[] = {"SAMPLE_ID", "PER100_EQUAL", "MEAN_DE",
                                   "STDEV_DE",  "MIN_DE",       "MAX_DE"};
constexpr int kFieldCount = sizeof kFieldNames / sizeof kFieldNames[0];

// Rows besides the channels: EUCLIDEAN and COLORIMETRIC.
constexpr int kSummaryRows = 2;

void WriteStatsRow(CgatsDocument *doc, const char *name, const RunningStats *stats)
{
    tnwCGATSSetValue(doc, name, "SAMPLE_ID", name);
    tnwCGATSSetValueNumber(doc, name, "PER100_EQUAL", StatsPercentEqual(stats));
    tnwCGATSSetValueNumber(doc, name, "MEAN_DE", StatsMean(stats));
    tnwCGATSSetValueNumber(doc, name, "STDEV_DE", StatsStdDev(stats));
    tnwCGATSSetValueNumber(doc, name, "MIN_DE", stats->minimum);
    tnwCGATSSetValueNumber(doc, name, "MAX_DE", stats->maximum);
}

// The local time in ctime's form without its line feed; empty when the
// time cannot be written that way.
void CreationDate(char (&date)[64])
{
    date[0] = '\0';
    const time_t now = std::time(nullptr);
    const char *text = std::ctime(&now);
    if (text == nullptr)
        return;
    FormatBounded(date, sizeof date, "%s", text);
    const size_t length = std::strlen(date);
    if (length > 0 && date[length - 1] == '\n')
        date[length - 1] = '\0';
}

} // namespace

void ResetStats(RunningStats *stats)
{
    stats->count = 0;
    stats->sum = 0;
    stats->sumOfSquares = 0;
    stats->minimum = kStartMinimum;
    stats->maximum = 0;
}

double StatsMean(const RunningStats *stats) { return stats->sum / stats->count; }

double StatsStdDev(const RunningStats *stats)
{
    const double n = stats->count;
    if (n == 1)
        return 0;
    double radicand = (n * stats->sumOfSquares - stats->sum * stats->sum) / (n * (n - 1));
    // Rounding can push a constant difference's radicand a little below 0.
    if (radicand < 0)
        radicand = 0;
    return std::sqrt(radicand);
}

double StatsPercentEqual(const RunningStats *stats)
{
    return (kFullScale - StatsMean(stats)) / kFullScale * 100.0;
}

void PrintTextReport()
{
    std::printf("Digital counts  %g%% equal. mean %g, min %g, max %g, Std %g\n",
                StatsPercentEqual(&CountDiffStats), StatsMean(&CountDiffStats),
                CountDiffStats.minimum, CountDiffStats.maximum, StatsStdDev(&CountDiffStats));
    if (DeltaEStats.count > 0)
        std::printf("dE Colorimetric %g%% equal. mean %g, min %g, max %g, Std %g\n",
                    StatsPercentEqual(&DeltaEStats), StatsMean(&DeltaEStats),
                    DeltaEStats.minimum, DeltaEStats.maximum, StatsStdDev(&DeltaEStats));
}

void WriteCgatsReport(const char *sheetName, int channels, const char *firstName,
                      const char *secondName)
{
    const ChannelRows *rows = nullptr;
    for (const ChannelRows &r : kChannelRows) {
        if (r.channels == channels) {
            rows = &r;
            break;
        }
    }
    if (rows == nullptr)
        ExitWithError("Internal error: Bad ColorSpace");

    CgatsDocument *doc = tnwCGATSCreate();
    if (doc == nullptr)
        return;  // the engine has reported it
    tnwCGATSSetFileType(doc, kSheetType);

    char comment[kCommentSize];
    FormatBounded(comment, sizeof comment, "Differences between %s and %s", firstName, secondName);
    tnwCGATSAddComment(doc, comment);
    tnwCGATSSetPropertyText(doc, "ORIGINATOR", kSheetType);
    char date[64];
    CreationDate(date);
    if (date[0] != '\0')
        tnwCGATSSetPropertyText(doc, "CREATED", date);
    else
        tnwCGATSSetPropertyRaw(doc, "CREATED", "\"\"");  // the quotes of an empty text
    tnwCGATSAddComment(doc, " ");

    tnwCGATSSetPropertyNumber(doc, "NUMBER_OF_FIELDS", kFieldCount);
    for (int i = 0; i < kFieldCount; i++)
        tnwCGATSSetField(doc, i, kFieldNames[i]);
    tnwCGATSSetPropertyNumber(doc, "NUMBER_OF_SETS", rows->channels + kSummaryRows);
    for (int c = 0; c < rows->channels; c++)
        WriteStatsRow(doc, rows->names[c], &ChannelStats[c]);
    WriteStatsRow(doc, "EUCLIDEAN", &CountDiffStats);
    WriteStatsRow(doc, "COLORIMETRIC", &DeltaEStats);

    // A sheet that cannot be written is a failed run, not a quiet success.
    const int saved = SaveSheetFile(doc, sheetName, nullptr);
    tnwCGATSDestroy(doc);
    if (!saved)
        ExitWithError("Unable to create '%s'", sheetName);
}
