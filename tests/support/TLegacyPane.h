#pragma once
// The output pane's text as the program built it when the pane was an edit
// control fed piece by piece: each received chunk split at CR (CR LF one line
// end, an LF directly after the CR skipped only within the same chunk), the
// pieces decoded by one decoder that keeps its state, a lone LF shown as a
// line break, and a line longer than 8192 characters continued on the next
// line. Tests compare the output view with it.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

class TLegacyPane {
public:
    TLegacyPane();
    void Chunk(const QByteArray& chunk);
    // Lines joined by LF, as the edit control's plain text.
    const QString& Text() const { return FText; }

private:
    void Show(const QString& text);

    QStringDecoder FDecoder;
    QString FText;
    qsizetype FLastLineLength = 0;
};
