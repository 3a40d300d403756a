#pragma once
// The start-up password check: whether a typed password is the one whose
// digest the state file keeps.

#include <QString>

// True when `securityID` (compared exactly, so a lowercase form never
// matches) is MakeSecurityID of the password's bytes in the program's 8-bit
// encoding, the form this program stores. Installations that kept their texts
// in Windows-1251 made the digest over those bytes instead: when every
// character of the password has a Windows-1251 byte, that digest is accepted
// as well. A password with a character outside Windows-1251 is never taken
// for one with a substitute byte in its place.
bool PasswordMatches(const QString& password, const QString& securityID);
