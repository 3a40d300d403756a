#pragma once
// Whether the window has a display to open on. Checked before the static
// start-up, so that a start without one leaves nothing behind in the current
// folder and ends with a sentence instead of the toolkit's abort.
//
// The check asks the display servers themselves, the way the toolkit will:
// a variable that names a display nobody serves any more (a stale DISPLAY
// after ssh -X, under sudo without the session's authorisation, in tmux
// once X is gone) counts as no display. It loads no GUI library of Qt: the
// X server is asked through libxcb (the library the toolkit's X platform
// uses, loaded only for this), a Wayland compositor by connecting to its
// socket.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The platforms the toolkit tries for the window, in its order, each as its
// plugin name in lower case: the entries of QT_QPA_PLATFORM when it is set
// and not empty (their ":arguments" dropped), otherwise the toolkit's own
// choice on Linux ("wayland" first when WAYLAND_DISPLAY is set or the session
// type is wayland, then "xcb"). The toolkit falls back along this list.
QStringList WindowPlatforms();

// True when an X server accepts a client at `display` (as DISPLAY names it:
// ":0", "unix:0", "localhost:10.0", ...), authorisation included; false for
// an empty name, a name that cannot be parsed, a server that does not answer
// or refuses, and where libxcb is not installed.
bool XDisplayAnswers(const QByteArray& display);

// True when a Wayland compositor accepts a connection at `display` (as
// WAYLAND_DISPLAY names it: a socket name in XDG_RUNTIME_DIR, or an absolute
// path); false for an empty name, a relative name without XDG_RUNTIME_DIR,
// and a socket nobody listens on.
bool WaylandDisplayAnswers(const QByteArray& display);

// Why the window cannot open, as the parenthesis of NoDisplayMessage():
// empty when one of WindowPlatforms() can be used. A platform other than
// xcb and wayland (offscreen, minimal, vnc, eglfs, ...) needs no display
// server and counts as usable.
QString DisplayProblem();

// True when DisplayProblem() is empty.
bool DisplayAvailable();

// The one line (without its line end) that tells a person who started the
// window without a usable display what went wrong and how to run a script
// instead; `problem` is a DisplayProblem().
QString NoDisplayMessage(const QString& problem);

// DisplayAvailable(); when there is none, also writes NoDisplayMessage() as
// one line on standard error.
bool RequireDisplay();
