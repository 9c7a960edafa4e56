/*
 * Splits a "computer/user" logon text at its first slash, so "lab/a/b" gives computer "lab" and
 * user "a/b".
 */
#include "server/protocol/ProtocolHost.h"

void ProtocolHost::PhraseUsername(const QString& text, QString& computer, QString& user)
{
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0) {
        computer = QStringLiteral("Unknown");
        user.clear();
        return;
    }
    computer = text.left(slash);
    user = text.mid(slash + 1);
}
