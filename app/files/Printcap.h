// Print queue names from the system's printcap file.
#pragma once

#include <QByteArray>
#include <QStringList>

// The files looked at, in this order; the first that exists is read.
const QStringList& printcapFiles();
// Queue names of printcap text, in file order: each line trimmed, comment
// lines and lines without ':' skipped, the name ending at the first '|'
// (else at the first ':'). A line starting with ':' gives an empty name.
QStringList printcapQueueNames(const QByteArray& text);
// The names of the first existing file of the list; empty when none exists
// or it cannot be read.
QStringList readPrintcapQueues(const QStringList& files = printcapFiles());
