#include "doorkit/environment.h"

#include "doorkit/fields.h"
#include "platform/runtime/dos.h"

PString EnvironmentValue(const char* name) {
    PString prefix(name);
    prefix = UpperText(prefix);
    prefix.AddChar('=');
    PString entry;
    for (int i = 0; DosEnvironmentEntry(i, entry); ++i) {
        if (entry.Length() < prefix.Length() || !prefix.Equals(entry.Data(), prefix.Length())) continue;
        PString value;
        value.Set(entry.Data() + prefix.Length(), entry.Length() - prefix.Length());
        return value;
    }
    return PString();
}
