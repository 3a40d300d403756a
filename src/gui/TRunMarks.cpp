#include "TRunMarks.h"

#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace {

QColor Background(TRunMark mark)
{
    switch (mark) {
    case TRunMark::Waiting:
        return QColor(255, 236, 140); // where the eye should go
    case TRunMark::Terminator:
    case TRunMark::StopLine:
    case TRunMark::Completed:
        return QColor(196, 236, 196); // ended as the script says
    case TRunMark::Disconnected:
    case TRunMark::Failed:
        return QColor(255, 196, 196); // ended by the other side
    case TRunMark::Stopped:
        return QColor(255, 218, 170); // ended by the user
    case TRunMark::Started:
    case TRunMark::Sent:
        break;
    }
    return QColor();
}

} // namespace

TRunMarks::TRunMarks(QPlainTextEdit* pane) : QObject(pane), FPane(pane)
{
    FBlockCount = pane->document()->blockCount();
    connect(pane->document(), &QTextDocument::contentsChange, this, &TRunMarks::ContentsChange);
    pane->viewport()->installEventFilter(this);
}

bool TRunMarks::IsEnd(TRunMark mark)
{
    return mark != TRunMark::Waiting && mark != TRunMark::Sent && mark != TRunMark::Started;
}

int TRunMarks::ScriptLines() const
{
    // The pane does not count an empty last line as a script line.
    const QTextDocument* doc = FPane->document();
    return doc->lastBlock().text().isEmpty() ? doc->blockCount() - 1 : doc->blockCount();
}

int TRunMarks::LinePosition(int index) const
{
    const int lines = ScriptLines();
    if (lines <= 0 || index < 0)
        return -1;
    return FPane->document()->findBlockByNumber(std::min(index, lines - 1)).position();
}

void TRunMarks::Clear()
{
    FDone.clear();
    FCurrent.reset();
    Refresh();
}

void TRunMarks::Show(int index, TRunMark mark)
{
    if (mark == TRunMark::Started) {
        Clear();
        return;
    }
    const int position = LinePosition(index);
    if (position < 0)
        return;
    if (mark == TRunMark::Sent) {
        if (FCurrent && FCurrent->Position == position)
            FCurrent.reset();
        if (std::none_of(FDone.begin(), FDone.end(),
                         [position](const TMark& m) { return m.Position == position; }))
            FDone.append({position, mark});
        Refresh();
        return;
    }
    // How the run ended is told once: what follows (the disconnect after a
    // terminator, a Stop after the last line) does not replace it.
    const bool afterEnd =
        mark == TRunMark::Completed || mark == TRunMark::Disconnected || mark == TRunMark::Stopped;
    if (afterEnd && FCurrent && IsEnd(FCurrent->Kind))
        return;
    if (FCurrent && FCurrent->Position == position && FCurrent->Kind == mark)
        return; // told at every step: nothing new
    FCurrent = TMark{position, mark};
    Refresh();
}

void TRunMarks::ContentsChange(int position, int removed, int added)
{
    const QTextDocument* doc = FPane->document();
    const int blockCount = doc->blockCount();
    const bool linesMoved = blockCount != FBlockCount;
    FBlockCount = blockCount;
    const int live = LiveIndex ? LiveIndex() : -1;
    if (FDone.isEmpty() && !FCurrent && live < 0)
        return;
    // Text before the edit's line is unchanged: that line starts at the same
    // place before and after. Marks from there to the end of the removed text
    // lost their line or saw it changed; the ones after it move.
    const int touchedFrom = doc->findBlock(position).position();
    const int touchedTo = position + removed;
    auto adjust = [&](TMark& mark) {
        if (mark.Position < touchedFrom)
            return true;
        if (mark.Position <= touchedTo)
            return false;
        mark.Position += added - removed;
        return true;
    };
    FDone.erase(
        std::remove_if(FDone.begin(), FDone.end(), [&](TMark& mark) { return !adjust(mark); }),
        FDone.end());
    if (FCurrent) {
        const bool above = touchedFrom <= FCurrent->Position;
        const bool kept = adjust(*FCurrent);
        if (!kept || (live >= 0 && above && linesMoved))
            FCurrent.reset();
    }
    if (live >= 0 && !FCurrent) {
        // The runner counts lines: the line it looks at next is the one at
        // its number now.
        const int at = LinePosition(live);
        if (at >= 0)
            FCurrent = TMark{at, live < ScriptLines() ? TRunMark::Waiting : TRunMark::Completed};
    }
    Refresh();
}

std::optional<TRunMark> TRunMarks::MarkOf(int line) const
{
    const QTextBlock block = FPane->document()->findBlockByNumber(line);
    if (!block.isValid())
        return std::nullopt;
    if (FCurrent && FCurrent->Position == block.position())
        return FCurrent->Kind;
    for (const TMark& mark : FDone)
        if (mark.Position == block.position())
            return mark.Kind;
    return std::nullopt;
}

void TRunMarks::SetFailText(const QString& text)
{
    FFailText = text;
}

QString TRunMarks::ToolTipOf(int line) const
{
    const std::optional<TRunMark> mark = MarkOf(line);
    if (!mark)
        return QString();
    if (*mark == TRunMark::Failed)
        return tr("Скрипт прерван: получен текст ошибки \"%1\"").arg(FFailText);
    return Describe(*mark);
}

void TRunMarks::Refresh()
{
    QList<QTextEdit::ExtraSelection> selections;
    QTextDocument* doc = FPane->document();
    const QColor grey = FPane->palette().color(QPalette::Disabled, QPalette::Text);
    auto add = [&](const TMark& mark) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(doc->findBlock(mark.Position));
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.format.setProperty(MarkProperty, static_cast<int>(mark.Kind));
        if (mark.Kind == TRunMark::Sent)
            selection.format.setForeground(grey);
        else
            selection.format.setBackground(Background(mark.Kind));
        selections.append(selection);
    };
    for (const TMark& mark : std::as_const(FDone))
        if (!FCurrent || mark.Position != FCurrent->Position)
            add(mark);
    if (FCurrent)
        add(*FCurrent);
    FPane->setExtraSelections(selections);
}

QString TRunMarks::Describe(TRunMark mark)
{
    switch (mark) {
    case TRunMark::Sent:
        return tr("Команда отправлена");
    case TRunMark::Waiting:
        return tr("Ожидается ответ сервера");
    case TRunMark::Terminator:
        return tr("Скрипт завершён: строка окончания");
    case TRunMark::StopLine:
        return tr("Скрипт завершён: стоп-строка");
    case TRunMark::Completed:
        return tr("Скрипт завершён: все строки отправлены");
    case TRunMark::Disconnected:
        return tr("Скрипт прерван: соединение разорвано");
    case TRunMark::Stopped:
        return tr("Скрипт остановлен");
    case TRunMark::Failed:
        return tr("Скрипт прерван: получен текст ошибки");
    case TRunMark::Started:
        break;
    }
    return QString();
}

bool TRunMarks::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the pane is being destroyed its viewport still
    // sends events, and the pane must not be asked for anything then.
    if (event->type() == QEvent::ToolTip && watched == FPane->viewport()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int line = FPane->cursorForPosition(help->pos()).blockNumber();
        const QString tip = ToolTipOf(line);
        if (!tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip, FPane->viewport());
            return true;
        }
        QToolTip::hideText();
    }
    return QObject::eventFilter(watched, event);
}
