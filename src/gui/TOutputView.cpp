/*
 * Shows the lines of an output store in a read-only scroll area, laying out each line with
 * QTextLayout only when it is drawn or measured and caching the layouts by line number. The view's
 * place is a top line plus a wrapped row inside it, and follow mode keeps the last rows on screen
 * as output arrives. OutputChanged only arms a single-shot timer, and Refresh then takes the
 * store's line count, size, generation and character set, dropping layouts and the place when the
 * content was replaced. Selection is an anchor and a cursor in line and column. Lines cut for
 * length are joined without a line end when copying, moving the cursor and searching, and the find
 * bar sits under the viewport in a bottom margin.
 */
#include "TOutputView.h"

#include "output/TOutputStore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// The margin round the text, as the edit control the pane used to be had.
constexpr int kMargin = 4;
// About one frame: new output is shown at most this often.
constexpr int kRefreshInterval = 33;
// Tab stops, as the edit control had them.
constexpr qreal kTabStop = 80;
// Layouts kept besides those on screen.
constexpr size_t kKeptLayouts = 512;
// Lines read at once when the find looks backwards.
constexpr qsizetype kFindBlock = 4096;

// Word characters for double-click selection: letters, digits and the underscore.
bool IsWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

TOutputView::TOutputView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // With both bars always shown, the viewport width that Layout wraps to does not change as the
    // content grows or shrinks.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus); // by the keyboard too: a tab stop
    // Rows are wrapped to the viewport width, so there is nothing to scroll sideways.
    horizontalScrollBar()->setRange(0, 0);

    FRefreshTimer = new QTimer(this);
    // Single-shot: OutputChanged starts it with only the time left of the refresh interval, and
    // Refresh stops it.
    FRefreshTimer->setSingleShot(true);
    connect(FRefreshTimer, &QTimer::timeout, this, &TOutputView::Refresh);
    FSinceRefresh.start();
    FAutoScrollTimer = new QTimer(this);
    // Repeats every 50 ms while a drag is held above or below the viewport, each tick scrolling
    // one row.
    FAutoScrollTimer->setInterval(50);
    connect(FAutoScrollTimer, &QTimer::timeout, this, &TOutputView::AutoScroll);

    acCopy = new QAction(this);
    acCopy->setShortcut(QKeySequence::Copy);
    connect(acCopy, &QAction::triggered, this, &TOutputView::Copy);
    acSelectAll = new QAction(this);
    acSelectAll->setShortcut(QKeySequence::SelectAll);
    connect(acSelectAll, &QAction::triggered, this, &TOutputView::SelectAll);

    acFind = new QAction(this);
    acFind->setObjectName(QStringLiteral("acFind"));
    acFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(acFind, &QAction::triggered, this, &TOutputView::OpenFind);
    acFindNext = new QAction(this);
    acFindNext->setObjectName(QStringLiteral("acFindNext"));
    acFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    connect(acFindNext, &QAction::triggered, this, [this] { FindNextInBar(false); });
    acFindPrevious = new QAction(this);
    acFindPrevious->setObjectName(QStringLiteral("acFindPrevious"));
    acFindPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(acFindPrevious, &QAction::triggered, this, [this] { FindNextInBar(true); });
    for (QAction* action : {acFind, acFindNext, acFindPrevious}) {
        // WidgetWithChildrenShortcut keeps the find keys working while the find edit, a child, has
        // the focus.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcutVisibleInContextMenu(true); // the keys are the point
        addAction(action);
    }

    // The bar is a child of the scroll area, not of the viewport; resizeEvent makes room for it
    // with a bottom viewport margin and places it just below the viewport.
    FFindBar = new QWidget(this);
    FFindBar->setObjectName(QStringLiteral("pnlFind"));
    FFindBar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(FFindBar);
    row->setContentsMargins(4, 2, 4, 2);
    FFindLabel = new QLabel(FFindBar);
    FFindEdit = new QLineEdit(FFindBar);
    FFindEdit->setObjectName(QStringLiteral("edtFind"));
    FFindLabel->setBuddy(FFindEdit);
    FMatchCase = new QCheckBox(FFindBar);
    FMatchCase->setObjectName(QStringLiteral("cbMatchCase"));
    FFindStatus = new QLabel(FFindBar);
    FFindStatus->setObjectName(QStringLiteral("lblFindStatus"));
    row->addWidget(FFindLabel);
    row->addWidget(FFindEdit, 1);
    row->addWidget(FMatchCase);
    row->addWidget(FFindStatus);
    // The filter takes Return, Enter and Escape in the edit for searching and closing.
    FFindEdit->installEventFilter(this);
    FFindBar->hide();
    // Editing the search text clears an earlier not-found status.
    connect(FFindEdit, &QLineEdit::textEdited, FFindStatus, &QLabel::clear);

    // The texts are first set here, then again on every LanguageChange.
    retranslate();
}

TOutputView::~TOutputView() = default;

void TOutputView::retranslate()
{
    // The texts the edit control's own menu had, in the toolkit's own
    // translation (the context is not this program's, so it is named through
    // a variable the translation tools leave alone).
    const char* const toolkit = "QWidgetTextControl";
    acCopy->setText(QCoreApplication::translate(toolkit, "&Copy"));
    acSelectAll->setText(QCoreApplication::translate(toolkit, "Select All"));
    acFind->setText(tr("Найти..."));
    acFindNext->setText(tr("Найти далее"));
    acFindPrevious->setText(tr("Найти ранее"));
    FFindLabel->setText(tr("Найти:"));
    FMatchCase->setText(tr("Учитывать регистр"));
    // The status is either empty or the not-found text, so only a shown status is set again in the
    // new language.
    if (!FFindStatus->text().isEmpty())
        FFindStatus->setText(tr("Не найдено"));
}

void TOutputView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // OutputChanged does nothing while the pane is hidden, so showing it catches up with all
    // output at once.
    Refresh();
}

void TOutputView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    if (event->type() == QEvent::FontChange) {
        // Row breaks and heights depend on the font, so every layout is made again.
        DropLayouts();
        Refresh();
    }
    QAbstractScrollArea::changeEvent(event);
}

// ---------------------------------------------------------------- store

void TOutputView::SetStore(const TOutputStore* store)
{
    // A new store starts over: none of its lines count as shown, the view follows the end and the
    // selection is emptied; a null store shows nothing.
    FStore = store;
    FShownLines = 0;
    FShownSize = 0;
    FShownGeneration = store ? store->Generation() : 0;
    DropLayouts();
    FTopLine = 0;
    FTopRow = 0;
    FFollow = true;
    FAnchor = FCursor = TPosition();
    Refresh();
}

qsizetype TOutputView::LineCount() const
{
    // The lines known to the view: the count taken at the last Refresh, capped by the store's
    // present count, so lines that arrive between refreshes are neither drawn nor selected; zero
    // without a store.
    return FStore ? std::min(FShownLines, FStore->LineCount()) : 0;
}

void TOutputView::OutputChanged()
{
    // Output nobody sees costs no widget work; showing the pane catches up.
    if (!isVisible() || FRefreshTimer->isActive())
        return;
    const qint64 since = FSinceRefresh.elapsed();
    // E.g. 10 ms after the last refresh the timer waits 23 ms; 40 ms after it, the wait is 0 and
    // it fires on the next event loop pass.
    FRefreshTimer->start(static_cast<int>(std::max<qint64>(0, kRefreshInterval - since)));
}

void TOutputView::Refresh()
{
    FRefreshTimer->stop();
    FSinceRefresh.restart();
    const qsizetype lines = FStore ? FStore->LineCount() : 0;
    const qint64 size = FStore ? FStore->Size() : 0;
    const quint64 generation = FStore ? FStore->Generation() : 0;
    // A new generation or a store that shrank means the content was replaced or cleared: layouts,
    // place, follow mode and selection all start over, and no line counts as shown.
    if (generation != FShownGeneration || lines < FShownLines || size < FShownSize) {
        DropLayouts();
        FTopLine = 0;
        FTopRow = 0;
        FFollow = true;
        FAnchor = FCursor = TPosition();
        FCursorSet = false;
        FShownLines = 0;
    } else if (FStore && FStore->Charset() != FShownCharset) {
        // The same bytes in another character set: every line is laid out
        // again; the place in the text stays.
        DropLayouts();
    } else if (FShownLines > 0) {
        // The last line shown may have grown; the ones before it are final.
        FLayouts.erase(FLayouts.lower_bound(FShownLines - 1), FLayouts.end());
    }
    // Remembered so a later switch to another character set is noticed.
    if (FStore)
        FShownCharset = FStore->Charset();
    FShownGeneration = generation;
    FShownLines = lines;
    FShownSize = size;
    // Following keeps the last rows in view; otherwise SetTop clamps the kept place to the new
    // end.
    if (FFollow)
        SetTop(EndPosition(), false);
    else
        SetTop({FTopLine, FTopRow}, false);
    viewport()->update();
}

// ---------------------------------------------------------------- layout

QTextLayout& TOutputView::Layout(qsizetype line) const
{
    // The wrap width is the viewport less both margins, at least 1; any change makes every cached
    // layout stale, so the cache is emptied.
    const int width = std::max(viewport()->width() - 2 * kMargin, 1);
    if (width != FLayoutWidth) {
        FLayouts.clear();
        FLayoutWidth = width;
    }
    auto found = FLayouts.find(line);
    if (found != FLayouts.end())
        return *found->second;
    // Trimming happens only on a miss, just before the new layout is added.
    TrimLayouts();
    auto layout = std::make_unique<QTextLayout>(FStore->LineText(line), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(kTabStop);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // Rows are stacked from y = 0 inside the layout; paintEvent and PositionAt move them to the
    // view.
    layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine row = layout->createLine();
        if (!row.isValid())
            break;
        // With the leading included, each row is as tall as the font's line spacing, the height
        // RowHeight and VisibleRows count with.
        row.setLeadingIncluded(true);
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    return *FLayouts.emplace(line, std::move(layout)).first->second;
}

std::optional<QString> TOutputView::DrawnText(qsizetype line) const
{
    // Only a cached layout is read: nothing is laid out here, and nullopt means the line has no
    // layout now.
    const auto found = FLayouts.find(line);
    if (found == FLayouts.end())
        return std::nullopt;
    return found->second->text();
}

void TOutputView::TrimLayouts() const
{
    // Nothing is dropped until the cache holds the kept count plus a screenful; then it is cut to
    // half the kept count.
    if (FLayouts.size() < kKeptLayouts + static_cast<size_t>(VisibleRows()))
        return;
    // Keep those nearest to the top of the view.
    while (FLayouts.size() > kKeptLayouts / 2) {
        auto first = FLayouts.begin();
        auto last = std::prev(FLayouts.end());
        if (FTopLine - first->first > last->first - FTopLine)
            FLayouts.erase(first);
        else
            FLayouts.erase(last);
    }
}

void TOutputView::DropLayouts()
{
    FLayouts.clear();
}

int TOutputView::RowsOf(qsizetype line) const
{
    // At least 1, so every line takes a row in the row arithmetic even if its layout reports none.
    return std::max(Layout(line).lineCount(), 1);
}

qreal TOutputView::RowHeight() const
{
    // At least 1, so VisibleRows never divides by zero.
    return std::max<qreal>(QFontMetricsF(font()).lineSpacing(), 1);
}

int TOutputView::VisibleRows() const
{
    // Whole rows that fit, at least 1; a partly shown last row is not counted.
    return std::max(1, static_cast<int>(viewport()->height() / RowHeight()));
}

// The top place that puts the last row of the last line on the bottom row of the view: walks back
// from the last line taking its rows until a screenful is used.
TOutputView::TRowPosition TOutputView::EndPosition() const
{
    qsizetype line = LineCount() - 1;
    int left = VisibleRows();
    while (line >= 0) {
        const int rows = RowsOf(line);
        // E.g. 10 visible rows, a last line of 3 rows and one of 12 before it: left becomes 7, and
        // 12 >= 7 gives that line's row 5.
        if (rows >= left)
            return {line, rows - left};
        left -= rows;
        --line;
    }
    // Fewer rows than a screenful: the default place, the top of the text.
    return {};
}

void TOutputView::SetTop(TRowPosition top, bool byUser)
{
    const TRowPosition end = EndPosition();
    // No place past the end is kept, so the last row never rises above the bottom of the view.
    if (top.Line > end.Line || (top.Line == end.Line && top.Row > end.Row))
        top = end;
    if (top.Line < 0)
        top = {};
    // A row beyond the line's rows is pulled back to its last row.
    if (top.Line < LineCount())
        top.Row = std::clamp(top.Row, 0, RowsOf(top.Line) - 1);
    else
        top.Row = 0;
    FTopLine = top.Line;
    FTopRow = top.Row;
    // A scroll by the user turns follow mode on exactly when it lands on the end and off
    // otherwise; a scroll by code leaves follow mode as it is.
    if (byUser)
        FFollow = top.Line == end.Line && top.Row == end.Row;
    UpdateScrollBars();
    viewport()->update();
}

void TOutputView::UpdateScrollBars()
{
    // FSettingBar keeps scrollContentsBy from taking these changes for a scroll by the user.
    FSettingBar = true;
    QScrollBar* bar = verticalScrollBar();
    const TRowPosition end = EndPosition();
    // The bar counts lines, not rows: its maximum is the end line, plus one when the end starts
    // inside that line, so the maximum stands for the end place alone.
    const qsizetype maximum = end.Line + (end.Row > 0 ? 1 : 0);
    bar->setRange(0, static_cast<int>(std::min<qsizetype>(maximum, INT_MAX)));
    bar->setPageStep(VisibleRows());
    bar->setSingleStep(1);
    // At the end the thumb sits at the maximum, else at the top line; the row inside the line is
    // not shown by the bar, and line numbers past INT_MAX are capped.
    bar->setValue(FFollow || (FTopLine == end.Line && FTopRow == end.Row)
                      ? bar->maximum()
                      : static_cast<int>(std::min<qsizetype>(FTopLine, INT_MAX)));
    FSettingBar = false;
}

void TOutputView::scrollContentsBy(int, int)
{
    if (FSettingBar)
        return;
    QScrollBar* bar = verticalScrollBar();
    // The bar's maximum means the end place, any other value the first row of that line.
    if (bar->value() >= bar->maximum())
        SetTop(EndPosition(), true);
    else
        SetTop({bar->value(), 0}, true);
}

// Moves the top by wrapped rows, down for positive counts, stopping at the end place or the start
// of the text.
void TOutputView::ScrollRows(qsizetype rows)
{
    TRowPosition top{FTopLine, FTopRow};
    if (LineCount() == 0)
        return;
    if (rows > 0) {
        const TRowPosition end = EndPosition();
        while (rows > 0 && (top.Line < end.Line || top.Row < end.Row)) {
            const int inLine = RowsOf(top.Line);
            const qsizetype step = std::min<qsizetype>(rows, inLine - top.Row);
            // E.g. top at row 1 of a 3-row line, 4 rows down: the step of 2 reaches the next
            // line's row 0, and the 2 left move inside that line.
            if (top.Row + step < inLine) {
                top.Row += static_cast<int>(step);
            } else {
                ++top.Line;
                top.Row = 0;
            }
            rows -= step;
        }
    } else {
        // Leaving a line's first row upwards goes to the last row of the line above, one row at a
        // time.
        while (rows < 0 && (top.Line > 0 || top.Row > 0)) {
            if (top.Row > 0) {
                const qsizetype step = std::min<qsizetype>(-rows, top.Row);
                top.Row -= static_cast<int>(step);
                rows += step;
            } else {
                --top.Line;
                top.Row = RowsOf(top.Line) - 1;
                ++rows;
            }
        }
    }
    // SetTop clamps a step that went past the end.
    SetTop(top, true);
}

void TOutputView::ScrollToEnd()
{
    SetTop(EndPosition(), true);
}

void TOutputView::ScrollToTop()
{
    SetTop({}, true);
}

void TOutputView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // While the find bar shows, a bottom viewport margin of its height keeps it off the text, and
    // the bar is placed just under the viewport.
    if (FFindBar->isVisible()) {
        const int height = FFindBar->sizeHint().height();
        setViewportMargins(0, 0, 0, height);
        const QRect area = viewport()->geometry();
        FFindBar->setGeometry(area.left(), area.bottom() + 1, area.width(), height);
    }
    // Row counts change with the width, so the place is set again: the end when following, else
    // the kept place clamped.
    if (FFollow)
        SetTop(EndPosition(), false);
    else
        SetTop({FTopLine, FTopRow}, false);
}

// ---------------------------------------------------------------- painting

void TOutputView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype count = LineCount();
    const int height = viewport()->height();
    // Only the very top of the text has the top margin; once scrolled, the first shown row starts
    // at the viewport's top edge.
    qreal y = FTopLine == 0 && FTopRow == 0 ? kMargin : 0;
    const TPosition start = SelectionStart();
    const TPosition end = SelectionEnd();
    for (qsizetype line = FTopLine; line < count && y < height; ++line) {
        QTextLayout& layout = Layout(line);
        // The top line's first shown row is capped to the layout's last row.
        const int firstRow = line == FTopLine ? std::min(FTopRow, layout.lineCount() - 1) : 0;
        // rowTop shifts the layout up so the first shown row starts at y.
        const qreal rowTop = layout.lineCount() > 0 ? layout.lineAt(firstRow).y() : 0;
        QList<QTextLayout::FormatRange> selections;
        if (HasSelection() && line >= start.Line && line <= end.Line) {
            QTextLayout::FormatRange range;
            // On each line the selection runs from the start column (or 0) to the end column (or
            // the whole text), so lines inside the selection are covered entirely.
            range.start = line == start.Line ? static_cast<int>(start.Column) : 0;
            const int stop = line == end.Line ? static_cast<int>(end.Column)
                                              : static_cast<int>(layout.text().size());
            range.length = stop - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            if (range.length > 0)
                selections << range;
        }
        layout.draw(&painter, QPointF(kMargin, y - rowTop), selections, event->rect());
        // Moves on by the height of the layout below rowTop, the part actually drawn.
        y += layout.boundingRect().height() - rowTop;
        if (layout.lineCount() == 0)
            y += RowHeight();
    }
}

// ---------------------------------------------------------------- selection

TOutputView::TPosition TOutputView::PositionAt(const QPoint& point) const
{
    // Walks the rows the way paintEvent stacks them, so a point maps to what is drawn there.
    const qsizetype count = LineCount();
    if (count == 0)
        return {};
    // Above the view: the start of the top line, as while dragging upwards.
    if (point.y() < 0)
        return {FTopLine, 0};
    qreal y = FTopLine == 0 && FTopRow == 0 ? kMargin : 0;
    for (qsizetype line = FTopLine; line < count; ++line) {
        QTextLayout& layout = Layout(line);
        const int firstRow = line == FTopLine ? FTopRow : 0;
        for (int row = firstRow; row < layout.lineCount(); ++row) {
            const QTextLine text = layout.lineAt(row);
            // A point below the last row of the last line still maps onto that row, so a drag past
            // the text ends there.
            if (point.y() < y + text.height() ||
                (line == count - 1 && row == layout.lineCount() - 1))
                return {line, text.xToCursor(point.x() - kMargin)};
            y += text.height();
        }
        // Once the walk is more than a row below the viewport, the point lies below all shown text
        // and the end of that line is taken.
        if (y > viewport()->height() + RowHeight())
            return {line, Layout(line).text().size()};
    }
    return {count - 1, Layout(count - 1).text().size()};
}

void TOutputView::Select(TPosition anchor, TPosition cursor)
{
    FAnchor = anchor;
    FCursor = cursor;
    // From now on keyboard and find start from this cursor.
    FCursorSet = true;
    viewport()->update();
}

void TOutputView::SelectAll()
{
    const qsizetype count = LineCount();
    if (count == 0)
        return;
    // From the start of the first line to the end of the last shown line.
    Select({}, {count - 1, FStore->LineText(count - 1).size()});
}

QString TOutputView::SelectedText() const
{
    if (!HasSelection() || !FStore)
        return QString();
    return TextBetween(SelectionStart(), SelectionEnd());
}

QString TOutputView::TextBetween(TPosition start, TPosition end) const
{
    QString text;
    FStore->VisitLines(start.Line, end.Line + 1, [&](qsizetype line, const QString& lineText) {
        // A line cut for its length goes on in the next one: no line end
        // was received there.
        if (line > start.Line && !FStore->Continued(line - 1))
            text += QLatin1Char('\n');
        const qsizetype from = line == start.Line ? start.Column : 0;
        const qsizetype to = line == end.Line ? end.Column : lineText.size();
        // A span that runs backwards gives nothing.
        text += QStringView(lineText).mid(from, std::max<qsizetype>(to - from, 0));
        return true;
    });
    // As the edit control's copy: a no-break space comes out as a space.
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
}

// All of the store's lines, even those not yet counted by LineCount, joined as TextBetween does
// but without turning no-break spaces into spaces.
QString TOutputView::Text() const
{
    if (!FStore || FStore->LineCount() == 0)
        return QString();
    const qsizetype last = FStore->LineCount() - 1;
    QString text;
    FStore->VisitLines(0, last + 1, [&](qsizetype line, const QString& lineText) {
        if (line > 0 && !FStore->Continued(line - 1))
            text += QLatin1Char('\n');
        text += lineText;
        return true;
    });
    return text;
}

// Walks back while the line before is continued, giving the first line of the run that holds line.
qsizetype TOutputView::FirstRowOf(qsizetype line) const
{
    while (line > 0 && FStore->Continued(line - 1))
        --line;
    return line;
}

// Walks forward over continued lines, stopping at the last line the view knows.
qsizetype TOutputView::LastRowOf(qsizetype line) const
{
    while (FStore->Continued(line) && line + 1 < LineCount())
        ++line;
    return line;
}

// Up to units characters from the lines that continue line, across several cuts when they are
// short; e.g. units 4, a continued next line "ab", then "cdef": gives "abcd".
QString TOutputView::Continuation(qsizetype line, qsizetype units) const
{
    QString text;
    for (qsizetype row = line;
         text.size() < units && row + 1 < LineCount() && FStore->Continued(row); ++row)
        text += FStore->LineText(row + 1).left(units - text.size());
    return text;
}

// Moves units columns on, carrying past the end of a continued line into the next: from column 8
// of a 10-character continued line, 5 units gives column 3 of the next line.
TOutputView::TPosition TOutputView::Advance(TPosition from, qsizetype units) const
{
    TPosition to{from.Line, from.Column + units};
    qsizetype size = FStore->LineText(to.Line).size();
    while (to.Column > size && to.Line + 1 < LineCount() && FStore->Continued(to.Line)) {
        to.Column -= size;
        ++to.Line;
        size = FStore->LineText(to.Line).size();
    }
    // Past the end of a line that is not continued, the column stops at its end.
    to.Column = std::min(to.Column, size);
    return to;
}

void TOutputView::Copy()
{
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

void TOutputView::MoveCursor(TPosition to, bool extend)
{
    const qsizetype count = LineCount();
    if (count == 0)
        return;
    // With no cursor yet, keyboard selection starts at the start of the top line.
    if (!FCursorSet) {
        FAnchor = FCursor = {FTopLine, 0};
        FCursorSet = true;
    }
    to.Line = std::clamp<qsizetype>(to.Line, 0, count - 1);
    // The column is clamped to the laid-out text of the line.
    to.Column = std::clamp<qsizetype>(to.Column, 0, Layout(to.Line).text().size());
    FCursor = to;
    if (!extend)
        FAnchor = to;
    EnsureVisible(to);
    viewport()->update();
}

void TOutputView::EnsureVisible(TPosition position)
{
    const QTextLayout& layout = Layout(position.Line);
    // The wrapped row holding the column decides the place to show.
    const QTextLine row = layout.lineForTextPosition(static_cast<int>(position.Column));
    const int rowIndex = row.isValid() ? row.lineNumber() : 0;
    const TRowPosition target{position.Line, rowIndex};
    // A target above the view becomes the new top.
    if (target.Line < FTopLine || (target.Line == FTopLine && target.Row < FTopRow)) {
        SetTop(target, true);
        return;
    }
    // Rows from the top of the view to the target, counted until the view is full.
    const int visible = VisibleRows();
    int rows = 0;
    for (qsizetype line = FTopLine; line <= target.Line && rows < visible; ++line) {
        const int first = line == FTopLine ? FTopRow : 0;
        // Counting stops once the view is full, so a far target costs at most a screenful of
        // layouts.
        rows += line == target.Line ? target.Row - first + 1 : RowsOf(line) - first;
    }
    // Below the view: the top is moved back visible - 1 rows from the target, so the target lands
    // on the last row.
    if (rows > visible) {
        TRowPosition top = target;
        // The target on the last row of the view.
        int left = visible - 1;
        while (left > 0) {
            if (top.Row >= left) {
                top.Row -= left;
                left = 0;
            } else if (top.Line > 0) {
                left -= top.Row + 1;
                --top.Line;
                top.Row = RowsOf(top.Line) - 1;
            } else {
                top.Row = 0;
                left = 0;
            }
        }
        SetTop(top, true);
    }
}

void TOutputView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const TPosition at = PositionAt(event->position().toPoint());
    // Shift extends from the existing anchor; with no cursor yet, the click point becomes the
    // anchor too.
    if (event->modifiers() & Qt::ShiftModifier) {
        if (!FCursorSet)
            FAnchor = at;
        FCursor = at;
    } else {
        FAnchor = FCursor = at;
    }
    FCursorSet = true;
    FDragging = true;
    // Kept for auto scroll, which maps the pointer again after each scrolled row.
    FDragPoint = event->position().toPoint();
    viewport()->update();
}

void TOutputView::mouseMoveEvent(QMouseEvent* event)
{
    if (!FDragging)
        return;
    FDragPoint = event->position().toPoint();
    FCursor = PositionAt(FDragPoint);
    // A drag beyond the top or bottom edge starts auto scroll, and coming back inside stops it.
    const bool outside = FDragPoint.y() < 0 || FDragPoint.y() > viewport()->height();
    if (outside && !FAutoScrollTimer->isActive())
        FAutoScrollTimer->start();
    else if (!outside)
        FAutoScrollTimer->stop();
    viewport()->update();
}

void TOutputView::AutoScroll()
{
    if (!FDragging) {
        FAutoScrollTimer->stop();
        return;
    }
    // One row towards the side the pointer is on, with the cursor following it.
    ScrollRows(FDragPoint.y() < 0 ? -1 : 1);
    FCursor = PositionAt(FDragPoint);
    viewport()->update();
}

void TOutputView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !FDragging)
        return;
    FDragging = false;
    FAutoScrollTimer->stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Where the platform has a selection clipboard, as X11 does, the selection of a finished drag
    // goes there.
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

void TOutputView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || LineCount() == 0)
        return;
    const TPosition at = PositionAt(event->position().toPoint());
    const QString text = Layout(at.Line).text();
    qsizetype from = at.Column;
    qsizetype to = at.Column;
    while (from > 0 && IsWordCharacter(text.at(from - 1)))
        --from;
    while (to < text.size() && IsWordCharacter(text.at(to)))
        ++to;
    // On a non-word character that one character is selected: in "a + b", column 2 lies between
    // the space and "+", nothing grows, and "+" is selected.
    if (from == to && to < text.size())
        ++to;
    Select({at.Line, from}, {at.Line, to});
}

void TOutputView::wheelEvent(QWheelEvent* event)
{
    // Deltas are summed until a full notch of 120, so fine-grained wheels still scroll; the
    // remainder is kept for the next event.
    FWheelDelta += event->angleDelta().y();
    const int notches = FWheelDelta / 120;
    if (notches != 0) {
        FWheelDelta -= notches * 120;
        // Each notch scrolls by the system's wheel scroll lines, upwards for a positive delta.
        ScrollRows(-static_cast<qsizetype>(notches) * QApplication::wheelScrollLines());
    }
    event->accept();
}

void TOutputView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // Enabled state is set each time the menu opens, from the present selection and lines.
    acCopy->setEnabled(HasSelection());
    acSelectAll->setEnabled(LineCount() > 0);
    menu.addAction(acCopy);
    menu.addAction(acSelectAll);
    menu.addSeparator();
    menu.addActions({acFind, acFindNext, acFindPrevious});
    menu.exec(event->globalPos());
}

void TOutputView::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    // A page keeps one row of the last view on screen.
    const int page = std::max(VisibleRows() - 1, 1);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int key = event->key();
        const int rows = key == Qt::Key_Up || key == Qt::Key_Down ? 1 : page;
        const int step = key == Qt::Key_Up || key == Qt::Key_PageUp ? -rows : rows;
        // Shift moves the cursor by store lines and extends the selection; without Shift only the
        // view scrolls, by rows.
        if (shift)
            MoveCursor({FCursor.Line + step, FCursor.Column}, true);
        else
            ScrollRows(step);
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (shift) {
            TPosition to = FCursor;
            // Over a cut the next character is the first (or the last) of
            // the next (or previous) row: the cut is no character.
            if (event->key() == Qt::Key_Left) {
                if (to.Column > 0) {
                    --to.Column;
                } else if (to.Line > 0) {
                    const qsizetype size = Layout(to.Line - 1).text().size();
                    // Left from column 0 after a continued line lands one before its end, since
                    // that end and the next line's start are the same place.
                    to = {to.Line - 1,
                          FStore->Continued(to.Line - 1) && size > 0 ? size - 1 : size};
                }
            } else if (to.Column < Layout(to.Line).text().size()) {
                ++to.Column;
            } else if (to.Line + 1 < LineCount()) {
                // Right off a continued line's end lands after the next line's first character,
                // for the same reason.
                to = {to.Line + 1, FStore->Continued(to.Line) ? 1 : 0};
            }
            MoveCursor(to, true);
        }
        return;
    case Qt::Key_Home:
        // Ctrl+Home scrolls to the top; with Shift it extends to the start of the text, and Shift
        // alone to the first line of the cut run; plain Home moves nothing.
        if (control && !shift)
            ScrollToTop();
        else if (shift)
            MoveCursor(control ? TPosition() : TPosition{FirstRowOf(FCursor.Line), 0}, true);
        return;
    case Qt::Key_End:
        // Ctrl+End scrolls to the end; with Shift it extends to the end of the text, and Shift
        // alone to the end of the cut run.
        if (control && !shift) {
            ScrollToEnd();
        } else if (shift && LineCount() > 0) {
            const qsizetype line = control ? LineCount() - 1 : LastRowOf(FCursor.Line);
            MoveCursor({line, Layout(line).text().size()}, true);
        }
        return;
    case Qt::Key_Escape:
        if (FFindBar->isVisible()) {
            CloseFind();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool TOutputView::event(QEvent* event)
{
    // Ctrl+C and Ctrl+A belong to the pane while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override keeps a window shortcut from taking the key, so it reaches
            // keyPressEvent.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool TOutputView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FFindEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift with Return or Enter searches backwards.
            FindNextInBar(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            CloseFind();
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// ---------------------------------------------------------------- find

void TOutputView::OpenFind()
{
    // One line of the selection: a line cut for its length counts as one.
    if (HasSelection() && SelectionEnd().Line - SelectionStart().Line <= 1) {
        const QString selected = SelectedText();
        if (!selected.contains(QLatin1Char('\n')))
            FFindEdit->setText(selected);
    }
    FFindBar->show();
    // A resize event to the present size reserves the margin and places the bar at once.
    QResizeEvent resize(size(), size());
    resizeEvent(&resize);
    // The whole text is selected so typing replaces it.
    FFindEdit->selectAll();
    FFindEdit->setFocus();
}

void TOutputView::CloseFind()
{
    FFindBar->hide();
    // The viewport gets the bar's room back, and the focus returns to the pane.
    setViewportMargins(0, 0, 0, 0);
    setFocus();
}

bool TOutputView::FindNextInBar(bool backward)
{
    // With the bar hidden or empty, the find keys open it first, taking a one-line selection; if
    // the text is still empty the search stops there.
    if (!FFindBar->isVisible() || FFindEdit->text().isEmpty()) {
        OpenFind();
        if (FFindEdit->text().isEmpty())
            return false;
    }
    const bool found = Find(FFindEdit->text(), backward,
                            FMatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    FFindStatus->setText(found ? QString() : tr("Не найдено"));
    return found;
}

bool TOutputView::Find(const QString& text, bool backward, Qt::CaseSensitivity cs)
{
    const qsizetype count = LineCount();
    if (text.isEmpty() || count == 0)
        return false;
    // Forward from the selection's end, backward from its start; with no cursor, forward from the
    // top, backward from column -1 of the last line.
    TPosition from = FCursorSet ? (backward ? SelectionStart() : SelectionEnd())
                                : TPosition{backward ? count - 1 : 0, backward ? -1 : 0};
    // The selection may lie on lines no longer shown.
    from.Line = std::min(from.Line, count - 1);
    bool found = false;
    TPosition match;
    const auto tryLine = [&](qsizetype line, const QString& lineText, qsizetype limit) {
        // limit: forward, the first column a match may start at; backward,
        // the last (-1: any). A match that starts on this line may run on
        // over the cut into the next one: the line is searched with as much
        // of what follows as such a match can take, and no match can start
        // there.
        QString joined;
        if (FStore->Continued(line))
            joined = lineText + Continuation(line, text.size() - 1);
        const QString& searched = joined.isNull() ? lineText : joined;
        // Backward, lastIndexOf finds the last match starting at or before limit; forward, indexOf
        // the first at or after it.
        const qsizetype at = backward ? searched.lastIndexOf(text, limit < 0 ? -1 : limit, cs)
                                      : searched.indexOf(text, limit, cs);
        if (at < 0)
            return false;
        found = true;
        match = {line, at};
        return true;
    };
    if (!backward) {
        FStore->VisitLines(from.Line, count, [&](qsizetype line, const QString& lineText) {
            // The visitor returns false once a line matches.
            return !tryLine(line, lineText, line == from.Line ? from.Column : 0);
        });
        // Wraps round from the top through the start line, searched whole this time, so a match
        // before the cursor on it is found.
        if (!found)
            FStore->VisitLines(0, from.Line + 1, [&](qsizetype line, const QString& lineText) {
                return !tryLine(line, lineText, 0);
            });
    } else {
        const auto searchBack = [&](qsizetype first, qsizetype last, bool inStartLine) {
            // Lines first..last-1 from the last one back, read in blocks.
            for (qsizetype blockEnd = last; blockEnd > first && !found; blockEnd -= kFindBlock) {
                // Lines are read a block at a time, front to back, then searched back to front.
                const qsizetype blockStart = std::max(first, blockEnd - kFindBlock);
                std::vector<QString> texts;
                FStore->VisitLines(blockStart, blockEnd, [&](qsizetype, const QString& lineText) {
                    texts.push_back(lineText);
                    return true;
                });
                for (qsizetype line = blockEnd - 1; line >= blockStart && !found; --line) {
                    const QString& lineText = texts[static_cast<size_t>(line - blockStart)];
                    if (inStartLine && line == from.Line) {
                        // On the start line only matches that start before the cursor count; at
                        // column 0 that line is left to the wrap pass.
                        if (from.Column > 0)
                            tryLine(line, lineText, from.Column - 1);
                    } else {
                        tryLine(line, lineText, -1);
                    }
                }
            }
        };
        searchBack(0, from.Line + 1, true);
        // Wraps round from the last line down to the start line, searched whole.
        if (!found)
            searchBack(from.Line, count, false);
    }
    if (!found)
        return false;
    // The end may lie on a following line when the match runs over a cut.
    const TPosition matchEnd = Advance(match, text.size());
    Select(match, matchEnd);
    // The end is shown first and then the start, so a match taller than the view shows its start.
    EnsureVisible(matchEnd);
    EnsureVisible(match);
    return true;
}
