#pragma once
// Where the main window stood when it was last closed in this working folder:
// its place and size, whether it was maximized, and the split between the
// command pane and the output pane. Kept in a file of its own, State/Window.ini,
// beside the state file (which keeps its four settings and nothing else):
//
//     [Window]
//     Geometry=347,204,648,373
//     Maximized=0
//     Splitter=209,436
//
// The file is data like any other: a value that is missing, malformed or out
// of range is left out (the window keeps its default for it), and a file that
// is no regular file (a link, a folder) or larger than a few kilobytes is not
// read. It is written as the program writes its other files: a temporary file
// beside it, then a rename, mode 0600 when new; a link in its place is left
// alone and nothing is written through it.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

struct TWindowPlacement {
    // The window's normal geometry (not maximized), in screen coordinates.
    std::optional<QRect> Geometry;
    bool Maximized = false;
    // The widths of the two panes; empty when not known.
    QList<int> Splitter;

    // The file in the working folder.
    static QString FileName();

    // The text of the file, and the placement a text holds.
    QByteArray ToText() const;
    static TWindowPlacement FromText(const QByteArray& text);

    // Reads the file; an empty placement when there is none or it is not
    // to be read (see above).
    static TWindowPlacement Load(const QString& fileName);
    // Writes the file; raises EInOutError naming it when that fails. A link
    // in the file's place is left as it is, and nothing is written.
    void Save(const QString& fileName) const;

    // Where the window goes for a saved geometry, given the screens' available
    // areas: the saved geometry when a screen shows enough of its top (where
    // the caption is) to take hold of it, made no larger than that screen and
    // no smaller than `minimum`; otherwise none, and the window keeps its
    // default placement.
    static std::optional<QRect> Fit(const QRect& saved, const QList<QRect>& screens,
                                    const QSize& minimum);
};
