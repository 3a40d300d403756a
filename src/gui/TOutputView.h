#pragma once
// The output pane: a read-only view over the output store that lays out and
// wraps only the lines on screen, so its cost does not grow with the output.
//
// It shows the store's lines wrapped at the pane's width, with both scroll
// bars. The store cuts a very long received line into several, so laying out
// one stays cheap; the cut is a matter of layout only: the text, copies and
// find treat the pieces as the one line received. It selects with the mouse
// and with Shift and the movement keys; copies exactly the selected text
// (Ctrl+C, the context menu's Copy and Select All); scrolls with the wheel,
// the arrow keys, PgUp/PgDn and Ctrl+Home/End. While the view is at the end
// it stays there as output arrives; once the user has scrolled up it stays
// where it is. New output is shown at most about 30 times a second
// (OutputChanged() only notes it).
//
// Find in the output: Ctrl+F opens a find bar under the text, F3 and
// Shift+F3 find the next and the previous occurrence, wrapping round at the
// ends; Escape closes the bar.

#include "common/TCharset.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTextLayout;
class QTimer;
class TOutputStore;

class TOutputView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // A place in the text: a line of the store and a character (UTF-16 unit)
    // in it.
    struct TPosition {
        qsizetype Line = 0;
        qsizetype Column = 0;
        friend bool operator==(const TPosition&, const TPosition&) = default;
        friend auto operator<=>(const TPosition&, const TPosition&) = default;
    };

    explicit TOutputView(QWidget* parent = nullptr);
    ~TOutputView() override;

    // The store shown (not owned; it must outlive the view or be replaced).
    void SetStore(const TOutputStore* store);
    const TOutputStore* Store() const { return FStore; }

    // The store has grown or was cleared: shown within a frame.
    void OutputChanged();
    // Shows what OutputChanged() noted now (tests, and before a screenshot).
    void Refresh();

    // The text the view has laid out for a line of the store, and so draws
    // while the line is on screen; none when the line is not laid out.
    std::optional<QString> DrawnText(qsizetype line) const;

    // Bytes of the store the view has caught up with (benchmarks).
    qint64 ShownBytes() const { return FShownSize; }

    // The shown text (the store's) and the selection.
    QString Text() const;
    bool HasSelection() const { return FAnchor != FCursor; }
    TPosition SelectionStart() const { return std::min(FAnchor, FCursor); }
    TPosition SelectionEnd() const { return std::max(FAnchor, FCursor); }
    QString SelectedText() const;
    void Select(TPosition anchor, TPosition cursor);
    void SelectAll();
    void Copy();

    // Scrolling: the first line on screen and the wrapped row of it shown at
    // the top; whether the view is at the end (and so keeps to it).
    qsizetype TopLine() const { return FTopLine; }
    bool AtEnd() const { return FFollow; }
    void ScrollToEnd();
    void ScrollToTop();
    void ScrollRows(qsizetype rows);

    // Find: selects and shows the next (or previous) occurrence after (or
    // before) the selection, wrapping round; false when there is none.
    bool Find(const QString& text, bool backward, Qt::CaseSensitivity cs);
    // The find bar's actions: Ctrl+F, F3, Shift+F3. They act on this view's
    // shortcut context; a window may add them to itself to offer them
    // anywhere in it.
    QAction* acFind = nullptr;
    QAction* acFindNext = nullptr;
    QAction* acFindPrevious = nullptr;
    QAction* acCopy = nullptr;
    QAction* acSelectAll = nullptr;
    QWidget* FindBar() const { return FFindBar; }
    QLineEdit* FindEdit() const { return FFindEdit; }
    // Opens the find bar with the selection (one line of it) as the text.
    void OpenFind();
    void CloseFind();
    bool FindNextInBar(bool backward);

    void retranslate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TRowPosition {
        qsizetype Line = 0;
        int Row = 0;
    };

    qsizetype LineCount() const;
    QTextLayout& Layout(qsizetype line) const;
    int RowsOf(qsizetype line) const;
    void DropLayouts();
    void TrimLayouts() const;
    qreal RowHeight() const;
    int VisibleRows() const;
    TRowPosition EndPosition() const;
    void SetTop(TRowPosition top, bool byUser);
    void UpdateScrollBars();
    void Caught();
    TPosition PositionAt(const QPoint& point) const;
    void MoveCursor(TPosition to, bool extend);
    void EnsureVisible(TPosition position);
    void AutoScroll();
    void ShowFindResult(bool found);
    // A received line longer than the store keeps on one line is cut into
    // several: the view shows and copies them as the one line they are.
    QString TextBetween(TPosition start, TPosition end) const;
    qsizetype FirstRowOf(qsizetype line) const;
    qsizetype LastRowOf(qsizetype line) const;
    // The first `units` characters that follow `line` on its received line.
    QString Continuation(qsizetype line, qsizetype units) const;
    // The place `units` characters after `from`, over cuts.
    TPosition Advance(TPosition from, qsizetype units) const;

    const TOutputStore* FStore = nullptr;
    qsizetype FShownLines = 0; // line count at the last refresh
    qint64 FShownSize = 0;     // store size at the last refresh
    quint64 FShownGeneration = 0;
    TCharset FShownCharset; // the store's set at the last refresh
    bool FPending = false;
    QTimer* FRefreshTimer = nullptr;
    QElapsedTimer FSinceRefresh;

    qsizetype FTopLine = 0;
    int FTopRow = 0;
    bool FFollow = true;
    bool FSettingBar = false;

    TPosition FAnchor;
    TPosition FCursor;
    bool FCursorSet = false; // FAnchor/FCursor were placed (click, keys, find)
    bool FDragging = false;
    int FWheelDelta = 0;
    QPoint FDragPoint;
    QTimer* FAutoScrollTimer = nullptr;

    mutable std::map<qsizetype, std::unique_ptr<QTextLayout>> FLayouts;
    mutable int FLayoutWidth = -1;

    QWidget* FFindBar = nullptr;
    QLabel* FFindLabel = nullptr;
    QLineEdit* FFindEdit = nullptr;
    QCheckBox* FMatchCase = nullptr;
    QLabel* FFindStatus = nullptr;
};
