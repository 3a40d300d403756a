// The output pane as a view over the output store: its text and copies for
// recorded chunks, scrolling at the end and scrolled up, and find.

#include "OutputCases.h"
#include "QStringPrinter.h"
#include "TOutputView.h"
#include "output/TOutputStore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets a store and a view over it, shown and exposed, so layout, scroll bars and real
// key and mouse events work. Store is declared before View, so it is built first and destroyed
// last. The view keeps the store's address from SetStore, and swapping the two declarations would
// destroy the store while the view still points at it.
class OutputView : public ::testing::Test {
protected:
    // By default segments are 1 << 20 = 1 048 576 bytes, with four kept in memory.
    // OutputViewSegments passes 16 and 2 so that the store spills.
    explicit OutputView(qsizetype segmentSize = qsizetype(1) << 20, int memorySegments = 4)
        : Store(Options(segmentSize, memorySegments))
    {
        View.SetStore(&Store);
        View.resize(400, 200);
        View.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&View));
    }

    static TOutputStore::TOptions Options(qsizetype segmentSize, int memorySegments)
    {
        TOutputStore::TOptions options;
        options.SegmentSize = segmentSize;
        options.MemorySegments = memorySegments;
        return options;
    }

    // Every append is followed by OutputChanged so the view learns of new output. Drawing it is
    // left to Refresh, or to the view itself, as NewOutputIsShownWithinAFrame checks.
    void Append(const QByteArray& chunk)
    {
        Store.Append(chunk);
        View.OutputChanged();
    }

    void Lines(int from, int to)
    {
        QByteArray chunk;
        for (int i = from; i < to; ++i)
            chunk += "line " + QByteArray::number(i) + "\r\n";
        Append(chunk);
        View.Refresh();
    }

    TOutputStore Store;
    TOutputView View;
};

// Runs once for each entry of kPaneCases. A case gives the chunks to send and the lines the store
// must end up with.
class OutputViewCases : public OutputView, public ::testing::WithParamInterface<TPaneCase> {};

TEST_P(OutputViewCases, TextLinesAndCopyOfAll)
{
    const TPaneCase& c = GetParam();
    for (const QByteArray& chunk : c.Chunks)
        Append(chunk);
    View.Refresh();
    // The store's lines, except where it cut a long one: that is no line end.
    QString text;
    for (qsizetype i = 0; i < c.Lines.size(); ++i)
        text += (i > 0 && !Store.Continued(i - 1) ? "\n" : "") + c.Lines[i];
    EXPECT_EQ(View.Text(), text);
    EXPECT_EQ(Store.LineCount(), c.Lines.size());
    // A full selection must copy exactly what Text() shows.
    View.SelectAll();
    EXPECT_EQ(View.SelectedText(), text);
}

INSTANTIATE_TEST_SUITE_P(Chunks, OutputViewCases, ::testing::ValuesIn(kPaneCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// Small segments, two of them kept in memory: a selection runs over the
// boundary of kept segments and through spilled ones.
class OutputViewSegments : public OutputView {
protected:
    // With 16-byte segments, the 40 lines of 13 or 14 bytes each ("row 0 café\r\n", where é is two
    // UTF-8 bytes) total 550 bytes, over thirty segments. Only two are kept, so most of the output
    // is spilled.
    OutputViewSegments() : OutputView(16, 2) {}
};

TEST_F(OutputViewSegments, CopyAcrossKeptAndSpilledSegments)
{
    QByteArray all;
    for (int i = 0; i < 40; ++i) {
        const QByteArray line = "row " + QByteArray::number(i) + " caf\xc3\xa9\r\n";
        // Split every line so that characters straddle chunks and segments.
        Append(line.left(9));
        Append(line.mid(9));
        all += line;
    }
    View.Refresh();
    // The copies below are meant to read spilled segments, so the store must actually be spilling.
    ASSERT_TRUE(Store.Spilling());
    // all ends with CR LF, so split yields 41 strings, the last one empty, matching the store's
    // empty last line.
    const QStringList lines = QString::fromUtf8(all).split(QStringLiteral("\r\n"));
    ASSERT_EQ(Store.LineCount(), lines.size());
    EXPECT_EQ(View.Text(), lines.join(QLatin1Char('\n')));

    // Builds the expected copy from the received lines, taking columns a up to but not including b
    // and joining the lines with "\n". For {1, 3} to {2, 7} that is " 1 café" and "row 2 c",
    // giving " 1 café\nrow 2 c".
    const auto expect = [&](TOutputView::TPosition from, TOutputView::TPosition to) {
        View.Select(from, to);
        QString wanted;
        for (qsizetype line = from.Line; line <= to.Line; ++line) {
            const qsizetype a = line == from.Line ? from.Column : 0;
            const qsizetype b = line == to.Line ? to.Column : lines[line].size();
            wanted += (line > from.Line ? "\n" : "") + lines[line].mid(a, b - a);
        }
        EXPECT_EQ(View.SelectedText(), wanted);
        return wanted;
    };
    expect({1, 3}, {2, 7});   // spilled segments only
    expect({37, 2}, {39, 8}); // the kept segments and the one being filled
    const QString wide = expect({5, 4}, {38, 11});
    // Ctrl+C puts exactly the selection on the clipboard; so does a reversed
    // selection.
    View.Select({38, 11}, {5, 4});
    // Keys go to the focused widget, so the view needs the focus before Ctrl+C.
    View.setFocus();
    QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), wide);
    // Triggering the actions directly must do what the keys do.
    View.acSelectAll->trigger();
    View.acCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
}

TEST_F(OutputView, SelectionWithTheMouseAndTheKeyboard)
{
    Lines(0, 3);
    View.Refresh();
    View.setFocus();
    // From the start of the first line to the middle of the second.
    QTest::mousePress(View.viewport(), Qt::LeftButton, {}, QPoint(4, 6));
    QTest::mouseMove(View.viewport(),
                     QPoint(View.viewport()->width() - 5, 6 + View.fontMetrics().lineSpacing()));
    QTest::mouseRelease(View.viewport(), Qt::LeftButton, {},
                        QPoint(View.viewport()->width() - 5, 6 + View.fontMetrics().lineSpacing()));
    EXPECT_EQ(View.SelectedText(), QStringLiteral("line 0\nline 1"));
    QTest::keyClick(&View, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&View, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(View.SelectedText(), QStringLiteral("line 0\nline 1\nl"));
    QTest::keyClick(&View, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(View.SelectedText(), QStringLiteral("line 0\nline 1\nline 2"));
    QTest::keyClick(&View, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(View.SelectedText(), QStringLiteral("line 0\nline 1"));
    // Ctrl+A also takes the empty last line, hence the trailing "\n".
    QTest::keyClick(&View, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(View.SelectedText(), QStringLiteral("line 0\nline 1\nline 2\n"));
}

// The pattern is 46 characters long, so the text is 1380 characters with no line end. It is one
// store line, wrapped at the 400-pixel width rather than scrolled sideways, with no line ends
// added at the wraps.
TEST_F(OutputView, LongLineWrapsAtTheWidthAndCopiesWhole)
{
    const QString words =
        QStringLiteral("GigabitEthernet0/1 is up, line protocol is up ").repeated(30);
    Append(words.toUtf8());
    View.Refresh();
    EXPECT_EQ(Store.LineCount(), 1);
    EXPECT_EQ(View.Text(), words);
    EXPECT_EQ(View.horizontalScrollBar()->maximum(), 0) << "wrapped, nothing to scroll sideways";
    EXPECT_GT(View.verticalScrollBar()->maximum(), 0) << "the wrapped rows do not fit";
    View.SelectAll();
    EXPECT_EQ(View.SelectedText(), words);
}

TEST_F(OutputView, KeepsToTheEndUntilScrolledUpThenStaysPut)
{
    // With 100 lines in a 200-pixel view, following the end puts the top line past 80 and the
    // scroll bar at its maximum.
    Lines(0, 100);
    EXPECT_TRUE(View.AtEnd());
    EXPECT_GT(View.TopLine(), 80);
    QScrollBar* bar = View.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    Lines(100, 200);
    EXPECT_TRUE(View.AtEnd());
    EXPECT_GT(View.TopLine(), 180) << "followed the output";

    View.setFocus();
    // PageUp leaves the end, and from then on appended output must not move TopLine.
    QTest::keyClick(&View, Qt::Key_PageUp);
    EXPECT_FALSE(View.AtEnd());
    const qsizetype top = View.TopLine();
    Lines(200, 300);
    EXPECT_EQ(View.TopLine(), top) << "no jump while the user reads";
    EXPECT_FALSE(View.AtEnd());

    // The wheel, then the scroll bar.
    QWheelEvent up(QPointF(10, 10), View.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angleDelta y of 120 is one wheel notch away from the user, which scrolls up.
    QApplication::sendEvent(View.viewport(), &up);
    EXPECT_LT(View.TopLine(), top);
    bar->setValue(10);
    EXPECT_EQ(View.TopLine(), 10);

    // Ctrl+End returns to the end and turns following back on.
    QTest::keyClick(&View, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(View.AtEnd());
    Lines(300, 400);
    EXPECT_TRUE(View.AtEnd());
    EXPECT_GT(View.TopLine(), 380);
    QTest::keyClick(&View, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(View.TopLine(), 0);
    QTest::keyClick(&View, Qt::Key_PageDown);
    EXPECT_GT(View.TopLine(), 0);
    bar->setValue(bar->maximum());
    EXPECT_TRUE(View.AtEnd()) << "dragging the bar to the end follows again";

    Store.Clear();
    View.OutputChanged();
    View.Refresh();
    EXPECT_EQ(View.Text(), QString());
    EXPECT_EQ(View.TopLine(), 0);
    EXPECT_TRUE(View.AtEnd());
}

// There is no Refresh here, so the view must show the new output by itself after OutputChanged.
// qWaitFor polls for up to its default 5000 ms. "first\n" is the line plus the empty line after
// its CR LF.
TEST_F(OutputView, NewOutputIsShownWithinAFrame)
{
    Append("first\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return View.verticalScrollBar()->maximum() >= 0 && View.TopLine() == 0 &&
               View.Text() == "first\n";
    }));
    Lines(0, 100);
    Append("more\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return View.TopLine() > 80; }, 5000));
}

TEST_F(OutputView, FindForwardBackwardWrapAndNotFound)
{
    Append("Router# show interfaces\r\n"
           "Gi0/1 is up\r\n"
           "Gi0/2 is down\r\n"
           "Gi0/3 is UP\r\n"
           "Router# ");
    View.Refresh();
    const auto selection = [&] { return std::pair(View.SelectionStart(), View.SelectionEnd()); };
    using P = TOutputView::TPosition;

    EXPECT_TRUE(View.Find(QStringLiteral("is up"), false, Qt::CaseSensitive));
    EXPECT_EQ(selection(), std::pair(P{1, 6}, P{1, 11}));
    EXPECT_TRUE(View.Find(QStringLiteral("is up"), false, Qt::CaseInsensitive));
    EXPECT_EQ(selection(), std::pair(P{3, 6}, P{3, 11})) << "letter case ignored";
    EXPECT_TRUE(View.Find(QStringLiteral("is up"), false, Qt::CaseSensitive));
    EXPECT_EQ(selection(), std::pair(P{1, 6}, P{1, 11})) << "wrapped round to the start";
    EXPECT_TRUE(View.Find(QStringLiteral("Router#"), true, Qt::CaseSensitive));
    EXPECT_EQ(selection(), std::pair(P{0, 0}, P{0, 7})) << "backward";
    EXPECT_TRUE(View.Find(QStringLiteral("Router#"), true, Qt::CaseSensitive));
    EXPECT_EQ(selection(), std::pair(P{4, 0}, P{4, 7})) << "backward, wrapped round to the end";
    EXPECT_FALSE(View.Find(QStringLiteral("is sideways"), false, Qt::CaseSensitive));
    EXPECT_EQ(selection(), std::pair(P{4, 0}, P{4, 7})) << "not found: selection kept";
}

TEST_F(OutputView, FindBarWithTheKeys)
{
    Lines(0, 300);
    Append("needle here\r\n");
    Lines(301, 600);
    View.setFocus();
    // Ctrl+F opens the bar and moves the focus into its edit, so the keys that follow go there.
    QTest::keyClick(&View, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(View.FindBar()->isVisible());
    ASSERT_TRUE(View.FindEdit()->hasFocus());
    QTest::keyClicks(View.FindEdit(), QStringLiteral("line 42"));
    QTest::keyClick(View.FindEdit(), Qt::Key_Return);
    EXPECT_EQ(View.SelectedText(), QStringLiteral("line 42"));
    EXPECT_FALSE(View.AtEnd());
    EXPECT_LE(View.TopLine(), 42);
    QTest::keyClick(View.FindEdit(), Qt::Key_F3);
    EXPECT_EQ(View.SelectionStart().Line, 420) << "F3: next (line 420)";
    QTest::keyClick(View.FindEdit(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(View.SelectionStart().Line, 42) << "Shift+F3: previous";

    View.FindEdit()->setText(QStringLiteral("needle"));
    QTest::keyClick(View.FindEdit(), Qt::Key_Return);
    EXPECT_EQ(View.SelectionStart().Line, 300);
    // The status label is looked up by object name; an empty label means a hit.
    const QLabel* status = View.FindBar()->findChild<QLabel*>(QStringLiteral("lblFindStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().isEmpty());
    View.FindEdit()->setText(QStringLiteral("haystack"));
    QTest::keyClick(View.FindEdit(), Qt::Key_Return);
    EXPECT_FALSE(status->text().isEmpty()) << "not found is said";
    EXPECT_EQ(View.SelectionStart().Line, 300);
    QTest::keyClick(View.FindEdit(), Qt::Key_Escape);
    EXPECT_FALSE(View.FindBar()->isVisible());
}

// A received line longer than the store keeps on one line is cut into rows:
// the cut is layout only. Find matches over it, the text and the copies hold
// the line as received, and a selection covers the whole line.
struct TLongLineCase {
    const char* Name;
    QString Line;   // the received line (sent in UTF-8, ended by CR LF)
    QString Needle; // occurs once in Line
};

// Repeats unit just enough times, then cuts the result to exactly units characters. Filled("жи",
// 5) repeats 5 / 2 + 1 = 3 times to get "жижижи" and keeps "жижиж".
QString Filled(const QString& unit, qsizetype units)
{
    return unit.repeated(units / unit.size() + 1).left(units);
}

// Each needle is placed against the store's cut at every MaxShownLine characters. LineAtTheBreak
// starts it 4 characters before the first cut and CyrillicAtTheBreak 3 before.
// NeedleLongerThanARow starts it 3 before, and its 1 + 2 × MaxShownLine characters span a whole
// row. TenMegabyteLine starts it 5 before the 700th cut.
const TLongLineCase kLongLineCases[] = {
    {"ShortLine", QStringLiteral("Router# NEEDLE-END is here"), QStringLiteral("NEEDLE-END")},
    {"LineAtTheBreak",
     Filled(QStringLiteral("x"), TOutputStore::MaxShownLine - 4) + QStringLiteral("NEEDLE-END") +
         QStringLiteral(" tail"),
     QStringLiteral("NEEDLE-END")},
    {"CyrillicAtTheBreak",
     Filled(QStringLiteral("жи"), TOutputStore::MaxShownLine - 3) + QStringLiteral("ИГЛА-КОНЕЦ"),
     QStringLiteral("ИГЛА-КОНЕЦ")},
    {"NeedleLongerThanARow",
     Filled(QStringLiteral("x"), TOutputStore::MaxShownLine - 3) + QStringLiteral("<") +
         Filled(QStringLiteral("0123456789"), 3 * TOutputStore::MaxShownLine),
     QStringLiteral("<") + Filled(QStringLiteral("0123456789"), 2 * TOutputStore::MaxShownLine)},
    {"TenMegabyteLine",
     Filled(QStringLiteral("ab"), 700 * TOutputStore::MaxShownLine - 5) +
         QStringLiteral("NEEDLE-END") + Filled(QStringLiteral("cd"), 4'300'000),
     QStringLiteral("NEEDLE-END")},
};

class OutputViewLongLines : public OutputView,
                            public ::testing::WithParamInterface<TLongLineCase> {};

TEST_P(OutputViewLongLines, FindAndCopyOverTheRowBreaks)
{
    const TLongLineCase& c = GetParam();
    // Sent in pieces that do not fall on the cuts, between two short lines.
    const QByteArray line = c.Line.toUtf8();
    Append("before\r\n");
    for (qsizetype at = 0; at < line.size(); at += 1'000'003)
        Append(line.mid(at, 1'000'003));
    Append("\r\nRouter#");
    View.Refresh();
    const QString received = QStringLiteral("before\n") + c.Line + QStringLiteral("\nRouter#");
    // (Compared as booleans: a failure must not print megabytes.)
    EXPECT_TRUE(View.Text() == received) << "no line end where the store cut the line";

    // Find forward and backward, from the start and from the end.
    const qsizetype rowOfNeedle = 1 + c.Line.indexOf(c.Needle) / TOutputStore::MaxShownLine;
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        View.Select({}, {});
        ASSERT_TRUE(View.Find(c.Needle, backward, Qt::CaseSensitive));
        EXPECT_TRUE(View.SelectedText() == c.Needle);
        EXPECT_EQ(View.SelectionStart().Line, rowOfNeedle);
        View.setFocus();
        QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(QApplication::clipboard()->text() == c.Needle) << "copied as found";
        // The needle occurs once, so the next search wraps round to the same match, and ignoring
        // case must not turn up another.
        ASSERT_TRUE(View.Find(c.Needle, backward, Qt::CaseInsensitive)) << "wraps to itself";
        EXPECT_EQ(View.SelectionStart().Line, rowOfNeedle);
    }
    // The needle with "!" appended occurs nowhere, so Find returns false.
    EXPECT_FALSE(View.Find(c.Needle + QStringLiteral("!"), false, Qt::CaseSensitive));

    // The whole line by the keys: from its start, Shift+End.
    View.Select({1, 0}, {1, 0});
    View.setFocus();
    QTest::keyClick(&View, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_TRUE(View.SelectedText() == c.Line) << "Shift+End selects the whole received line";
    QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text() == c.Line);
    QTest::keyClick(&View, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_FALSE(View.HasSelection()) << "Shift+Home goes back to the line's start";

    // Everything, as received.
    View.setFocus();
    QTest::keyClick(&View, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
    // The copy of everything has line ends only where CR LF was sent.
    EXPECT_TRUE(QApplication::clipboard()->text() == received);
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputViewLongLines, ::testing::ValuesIn(kLongLineCases),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
