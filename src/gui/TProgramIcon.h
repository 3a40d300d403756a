#pragma once
// The program's icon and the name of its desktop entry, shared by every
// window: the title bar and task switcher show the same picture as the
// desktop menu.

#include <QIcon>

// The desktop entry (and the icon's name in the icon theme), without
// ".desktop".
inline const char kDesktopEntryName[] = "org.volmark.Volmark";

// The icon in every size the program carries (16 to 256 pixels), compiled
// into the program.
QIcon ProgramIcon();

// Gives the application its icon and desktop entry name, so that every
// window (the dialogs too) shows the icon and the desktop can match the
// windows to the entry.
void ApplyProgramIdentity();
