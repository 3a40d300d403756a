#pragma once
// What the state file sets when it is loaded: each reader of the file
// implements it (the script store, the unattended run, volmark-script; a test
// can fake it). Calls come in the order SecurityID, language,
// echo divider, current script; a failure stops the sequence, and what was
// set before stays set.

#include <QString>

class IAppStateTarget {
public:
    virtual ~IAppStateTarget() = default;
    virtual void SetSecurityID(const QString& securityID) = 0;
    virtual void SetLanguage(int langID) = 0;
    virtual void SetEchoDevider(const QString& echoDevider) = 0;
    virtual void SetCurrentScript(const QString& name) = 0;
};
