#pragma once

class QComboBox;
class QRect;
class QWidget;

// An editable box whose text the dialog compares exactly: no completion, and Enter adds nothing.
QComboBox* exactTextBox(QWidget* parent, const char* name, const QRect& place);
