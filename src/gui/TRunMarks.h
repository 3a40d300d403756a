#pragma once
// Where a script run stands, shown in the command pane without touching its
// text: lines already sent are greyed, the line the runner waits for is
// highlighted, and the line the run ended on is coloured by how it ended
// (terminator or stop line, every line sent, connection lost, stopped). A
// tool tip on a marked line says what its mark means.
//
// The marks are the pane's extra selections. Each remembers the position of
// its line, so an edit elsewhere keeps it on its line; an edit of a marked
// line, or one that removes it, clears that mark. While a run is live the
// runner looks at a line by its number: an edit that moves or changes the
// line it waits for puts the highlight on the line of that number again.

#include "engine/TRunMark.h"

#include <QList>
#include <QObject>
#include <QTextFormat>

#include <functional>
#include <optional>

class QPlainTextEdit;

class TRunMarks : public QObject {
    Q_OBJECT
public:
    // The format property of an extra selection that holds its TRunMark.
    static constexpr int MarkProperty = QTextFormat::UserProperty + 17;

    explicit TRunMarks(QPlainTextEdit* pane);

    // The line the live run looks at next, or -1 when no run is live; asked
    // after an edit of the pane.
    std::function<int()> LiveIndex;

    // A mark told by the engine (TRunEngine::LineStateChanged).
    void Show(int index, TRunMark mark);
    // The mark shown on a line (numbered from 0), if any.
    std::optional<TRunMark> MarkOf(int line) const;
    // What a mark means, as its tool tip says.
    static QString Describe(TRunMark mark);
    // The failure text that a Failed mark names (TRunEngine::FailTextArrived).
    void SetFailText(const QString& text);
    // The tool tip of a line: what its mark means, with the failure text for
    // a Failed mark; empty for a line without a mark.
    QString ToolTipOf(int line) const;
    // Whether the mark ends a run (terminator, stop line, every line sent,
    // connection lost, stopped).
    static bool IsEnd(TRunMark mark);
    // Takes every mark away (a new connection by hand).
    void Clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TMark {
        int Position; // where its line starts
        TRunMark Kind;
    };
    // The number of script lines in the pane.
    int ScriptLines() const;
    // The start of the script line for a runner index; -1 when the pane holds
    // no script line. An index past the end stands for the last line.
    int LinePosition(int index) const;
    void ContentsChange(int position, int removed, int added);
    void Refresh();

    QPlainTextEdit* FPane;
    QList<TMark> FDone;            // lines whose command has been sent
    std::optional<TMark> FCurrent; // the line the run waits at or ended on
    int FBlockCount = 1;
    QString FFailText;
};
