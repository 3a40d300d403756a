#pragma once
// Whether the window has a display to open on. Checked before the static
// start-up, so that a start without one leaves nothing behind in the current
// folder and ends with a sentence instead of the toolkit's plugin report.

#include <QString>

// True when the toolkit can be expected to find a display: an X11 display
// (DISPLAY), a Wayland compositor (WAYLAND_DISPLAY), or a platform chosen
// explicitly with QT_QPA_PLATFORM (offscreen, vnc, ...). A variable that is
// set but empty counts as unset.
bool DisplayAvailable();

// The one line (without its line end) that tells a person who started the
// window without a display what went wrong and how to run a script instead.
QString NoDisplayMessage();

// DisplayAvailable(); when there is none, also writes NoDisplayMessage() as
// one line on standard error.
bool RequireDisplay();
