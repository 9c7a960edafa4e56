#pragma once

#include <QString>
#include <QStringList>

class QTextBrowser;
class ReportList;

// The keys of the rows a list paints as selected: those whose area, in a fresh rendering of the
// list, holds the selection's colour.
QStringList paintedSelection(ReportList& list);

// Clicks the text with that label in the task pane's browser, as the operator does; false when the
// page shows no such text. A grey line carries no link, so a click on it does nothing.
bool clickPaneLink(QTextBrowser& browser, const QString& label);
