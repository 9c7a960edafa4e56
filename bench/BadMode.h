#pragma once

#include "Outcome.h"

#include <QString>
#include <QStringList>

namespace bench {

// Malformed and hostile input on 50 connections, a normal candidate afterwards, the same
// candidates with and without a wrong-password flood beside them, and then 50 candidates beside
// each of the misbehaving loads. loads: the keys of the misbehaving loads to run.
Outcome runBadInput(const QString& program, const QStringList& loads);
// The keys of the misbehaving loads, in the order they run.
QStringList badLoadKeys();

} // namespace bench
