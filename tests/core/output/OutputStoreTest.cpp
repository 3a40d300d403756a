// The output store: the pane's lines and text for recorded chunk sequences,
// compared with the pane as it was built before; segments and the spill file.

#include "OutputCases.h"
#include "QStringPrinter.h"
#include "TLegacyPane.h"
#include "output/TLineIndex.h"
#include "output/TOutputStore.h"

#include <QList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

class PaneText : public ::testing::TestWithParam<TPaneCase> {};

TEST_P(PaneText, LinesAndTextMatchThePane)
{
    const TPaneCase& c = GetParam();
    for (const qsizetype segment : {qsizetype(16), qsizetype(1) << 20}) {
        TOutputStore::TOptions options;
        options.SegmentSize = segment;
        options.MemorySegments = 0;
        TOutputStore store(options);
        TLegacyPane legacy;
        for (const QByteArray& chunk : c.Chunks) {
            store.Append(chunk);
            legacy.Chunk(chunk);
        }
        QStringList lines;
        for (qsizetype i = 0; i < store.LineCount(); ++i)
            lines << store.LineText(i);
        EXPECT_EQ(lines, c.Lines) << "segment size " << segment;
        EXPECT_EQ(store.Text(), c.Lines.join(QLatin1Char('\n')));
        if (!c.Mended) {
            EXPECT_EQ(store.Text(), legacy.Text()) << "the pane as it was";
        } else {
            EXPECT_NE(store.Text(), legacy.Text()) << "the mended line end";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, PaneText, ::testing::ValuesIn(kPaneCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// Long lines continue on the next line after 8192 characters, counted the way
// the decoder counts them (a four-byte character is two, an undecodable byte
// one), whatever the chunks; the pane as it was serves as the reference. The
// decoder itself may show an undecodable sequence that is split between
// chunks differently from a whole one, so those come in one chunk.
TEST(OutputStoreLongLines, BreakLikeThePaneForAnyChunking)
{
    QRandomGenerator random(20240611);
    const QList<QByteArray> valid = {"a", "xyz ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    const QList<QByteArray> invalid = {"\xff",
                                       "\xe2\x82"
                                       "a",
                                       "\xc3"
                                       "a",
                                       "\xed\xa0\x80",
                                       "\xf4\x90\x80\x80",
                                       "\xc0\xaf"};
    for (int round = 0; round < 40; ++round) {
        const bool whole = round % 2 == 0;
        QByteArray data;
        const int target = 5000 + static_cast<int>(random.bounded(40000));
        while (data.size() < target) {
            if (random.bounded(60) == 0)
                data += '\n'; // now and then, so most lines are long
            else if (whole && random.bounded(4) == 0)
                data += invalid[random.bounded(static_cast<int>(invalid.size()))];
            else
                data += valid[random.bounded(static_cast<int>(valid.size()))];
        }
        TOutputStore::TOptions options;
        options.SegmentSize = 4096;
        options.MemorySegments = 1;
        TOutputStore store(options);
        TLegacyPane legacy;
        qsizetype from = 0;
        while (from < data.size()) {
            const qsizetype take = whole ? data.size() : 1 + random.bounded(9000);
            store.Append(data.mid(from, take));
            legacy.Chunk(data.mid(from, take));
            from += take;
        }
        ASSERT_TRUE(store.Text() == legacy.Text()) << "round " << round;
    }
}

TEST(OutputStoreLongLines, EndlessLineIsIndexedInBoundedLines)
{
    TOutputStore store;
    const QByteArray chunk(10000, 'x');
    for (int i = 0; i < 100; ++i)
        store.Append(chunk);
    ASSERT_EQ(store.LineCount(), 1000000 / TOutputStore::MaxShownLine + 1);
    for (qsizetype i = 0; i + 1 < store.LineCount(); ++i) {
        EXPECT_EQ(store.Line(i).End - store.Line(i).Begin, TOutputStore::MaxShownLine);
        EXPECT_TRUE(store.Continued(i)) << "cut, no line end: " << i;
    }
    EXPECT_FALSE(store.Continued(store.LineCount() - 1)) << "the last line goes on nowhere yet";
    // A line end ends the cut line; the lines after it are no continuation.
    store.Append("\r\nshort\r\n");
    const qsizetype last = store.LineCount() - 1;
    EXPECT_FALSE(store.Continued(last - 2));
    EXPECT_FALSE(store.Continued(last - 1));
    EXPECT_TRUE(store.Continued(last - 3));
}

TEST(OutputStoreSegments, SpilledOutputReadsBackWholeAndMemoryStaysSmall)
{
    TOutputStore::TOptions options;
    options.SegmentSize = 64;
    options.MemorySegments = 2;
    TOutputStore store(options);
    QByteArray all;
    for (int i = 0; i < 500; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + "\r\n";
        store.Append(line);
        all += line;
    }
    EXPECT_TRUE(store.Spilling());
    EXPECT_LT(store.MemoryBytes(), 64 * 4 + static_cast<qint64>(sizeof(quint64)) * 1024);
    EXPECT_EQ(store.Read(0, store.Size()), all);
    EXPECT_EQ(store.Read(60, 200), all.mid(60, 140)) << "across spilled segments";
    EXPECT_EQ(store.Read(store.Size() - 100, store.Size() + 5), all.right(100))
        << "across the spilled and the kept ones, clamped at the end";
    ASSERT_EQ(store.LineCount(), 501);
    EXPECT_EQ(store.LineText(0), QStringLiteral("line 0"));
    EXPECT_EQ(store.LineText(499), QStringLiteral("line 499"));
    EXPECT_EQ(store.LineText(500), QString());

    store.Clear();
    EXPECT_EQ(store.Size(), 0);
    EXPECT_EQ(store.LineCount(), 0);
    EXPECT_FALSE(store.Spilling());
    store.Append("again");
    EXPECT_EQ(store.Text(), QStringLiteral("again"));
}

// Where no pane shows the output, old segments nobody needs are dropped; the
// ones from the needed offset on stay readable, spilled if they must be.
TEST(OutputStoreSegments, DroppingKeepsWhatIsStillNeeded)
{
    TOutputStore::TOptions options;
    options.SegmentSize = 64;
    options.MemorySegments = 1;
    options.DropOld = true;
    TOutputStore store(options);
    QByteArray all;
    const auto append = [&](const QByteArray& bytes) {
        store.Append(bytes);
        all += bytes;
    };
    for (int i = 0; i < 20; ++i) {
        store.SetNeededFrom(store.Size()); // as the runner's line moves on
        append("dropped line " + QByteArray::number(i) + "\r\n");
    }
    const qint64 needed = store.Size();
    store.SetNeededFrom(needed);
    store.SetNeededFrom(0) /* never back */;
    for (int i = 0; i < 20; ++i)
        append("needed " + QByteArray::number(i) + " ");
    EXPECT_FALSE(store.Kept(0, 64));
    EXPECT_TRUE(store.Kept(needed, store.Size()));
    EXPECT_EQ(store.Read(needed, store.Size()), all.mid(needed)) << "spilled, not dropped";
    EXPECT_TRUE(store.Spilling());
    EXPECT_LT(store.MemoryBytes(), 64 * 4 + static_cast<qint64>(sizeof(quint64)) * 1024);
    EXPECT_EQ(store.LineText(store.LineCount() - 1), QString::fromLatin1(all.mid(needed)));

    store.Clear();
    store.Append("again");
    EXPECT_TRUE(store.Kept(0, store.Size()));
    EXPECT_EQ(store.Text(), QStringLiteral("again"));
}

// A long flood of short lines where no pane shows them: the index forgets
// the lines of dropped output, so memory stays flat; the newest lines and
// their numbers are as before.
TEST(OutputStoreSegments, DroppingForgetsTheLinesOfDroppedOutput)
{
    TOutputStore::TOptions options;
    options.SegmentSize = 4096;
    options.MemorySegments = 1;
    options.DropOld = true;
    TOutputStore store(options);
    constexpr int kLines = 4 * static_cast<int>(TOutputStore::IndexBlockLines);
    for (int i = 0; i < kLines; ++i) {
        store.SetNeededFrom(store.Size());
        store.Append(i % 2 ? QByteArray("odd\r\n") : QByteArray("even\n\r"));
    }
    ASSERT_EQ(store.LineCount(), kLines + 1);
    EXPECT_GE(store.FirstLine(), kLines / 2);
    EXPECT_EQ(store.LineText(kLines - 1), QStringLiteral("odd"));
    EXPECT_EQ(store.LineText(kLines - 2), QStringLiteral("even"));
    EXPECT_EQ(store.LineText(kLines), QString());
    // Three blocks of the index at most, and a few segments.
    EXPECT_LT(store.MemoryBytes(),
              static_cast<qint64>(3 * TOutputStore::IndexBlockLines * 8 + 8 * 4096));
}

// The disk fills up while segments are spilled: what could not be written
// stays in memory, and nothing is lost.
TEST(OutputStoreSegments, FailedSpillKeepsTheOutputInMemory)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Files may grow to 4 KiB; writes beyond it fail (EFBIG, with SIGXFSZ
    // ignored).
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    TOutputStore::TOptions options;
    options.SegmentSize = 1024;
    options.MemorySegments = 1;
    TOutputStore store(options);
    QByteArray all;
    for (int i = 0; i < 200; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + QByteArray(90, '.') + "\r\n";
        store.Append(line);
        all += line;
    }
    const qint64 memory = store.MemoryBytes(); // after the spilling has settled
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(store.Spilling());
    EXPECT_GT(memory, all.size() - 4096) << "what the file could not take is in memory";
    EXPECT_EQ(store.Read(0, store.Size()), all);
    EXPECT_EQ(store.LineText(0), QString::fromLatin1(all.left(all.indexOf('\r'))));
    EXPECT_EQ(store.LineText(199),
              QString::fromLatin1(all.mid(all.lastIndexOf("line 199")).chopped(2)));
    store.Append("more\r\n");
    EXPECT_EQ(store.LineText(200), QStringLiteral("more"));
}

// The index keeps every entry it is given, whether a block holds them as
// 32-bit distances or, once one does not fit (a tiny limit here), whole.
TEST(LineIndex, KeepsEveryEntryNarrowOrWide)
{
    for (const quint64 limit : {quint64(0xffffffffu), quint64(1000)}) {
        TLineIndex index(limit);
        std::vector<quint64> model;
        QRandomGenerator random(7);
        quint64 entry = 40;
        const size_t count = 2 * TLineIndex::BlockLines + 100;
        for (size_t i = 0; i < count; ++i) {
            entry += random.bounded(8);
            index.push_back(entry);
            model.push_back(entry);
            if (i % 10 == 9) { // as a line end grows by a byte
                index.Set(i - 1, model[i - 1] + 1);
                ++model[i - 1];
                entry += 4;
                index.SetBack(entry);
                model.back() = entry;
            }
        }
        ASSERT_EQ(index.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(index[i], model[i]) << "entry " << i << ", limit " << limit;
        EXPECT_EQ(index.Back(), model.back());

        index.DropBefore(model[TLineIndex::BlockLines + 5]);
        EXPECT_EQ(index.FirstKept(), TLineIndex::BlockLines);
        for (size_t i = index.FirstKept(); i < model.size(); ++i)
            ASSERT_EQ(index[i], model[i]) << "after the drop, entry " << i;
    }
}

// A search over the output finds what lies in one segment, across a
// boundary and in spilled segments, and nothing outside the range.
TEST(OutputStoreSegments, FindSearchesAcrossSegments)
{
    TOutputStore::TOptions options;
    options.SegmentSize = 16;
    options.MemorySegments = 1;
    TOutputStore store(options);
    const QByteArray all = "0123456789abcdefXYZhijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR";
    store.Append(all);
    ASSERT_TRUE(store.Spilling());
    const struct {
        const char* Needle;
        qint64 From, To, Expected;
    } cases[] = {
        {"abc", 0, 100, 10},                               // in a spilled segment
        {"efXYZh", 0, 100, 14},                            // across a boundary
        {"PQR", 0, 100, 53},                               // in the segment being filled
        {"mnopqrstuvwx", 3, 60, 24}, {"abc", 11, 100, -1}, // starts before the range
        {"efXY", 0, 17, -1},                               // ends after it
        {"NOPE", 0, 100, -1},        {"0123", -5, 4, 0},   // clamped to the output
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.Find(c.Needle, c.From, c.To), c.Expected) << c.Needle;
}

TEST(OutputStoreSegments, WithoutSpillingEverythingStaysInMemory)
{
    TOutputStore::TOptions options;
    options.SegmentSize = 32;
    options.Spill = false;
    TOutputStore store(options);
    for (int i = 0; i < 100; ++i)
        store.Append("0123456789\n");
    EXPECT_FALSE(store.Spilling());
    EXPECT_EQ(store.LineCount(), 101);
    EXPECT_EQ(store.LineText(57), QStringLiteral("0123456789"));
}

TEST(OutputStoreText, LastLineHoldsBackAnIncompleteCharacterAndAnEndedLineShowsIt)
{
    TOutputStore store;
    store.Append("ab\xe2\x82");
    EXPECT_EQ(store.LineText(0), QStringLiteral("ab"));
    store.Append("\r\n");
    EXPECT_EQ(store.LineText(0).left(2), QStringLiteral("ab"));
    EXPECT_GT(store.LineText(0).size(), 2) << "shown as replacement";
}

TEST(OutputStoreText, VisitStopsWhenAsked)
{
    TOutputStore store;
    store.Append("a\nb\nc\nd");
    QStringList seen;
    store.VisitLines(1, 10, [&](qsizetype, const QString& line) {
        seen << line;
        return line != QStringLiteral("c");
    });
    EXPECT_EQ(seen, (QStringList{"b", "c"}));
}

} // namespace
