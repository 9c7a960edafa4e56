#pragma once

namespace qm {

// Shows every message box no responder answers as a QMessageBox, from now on. The program calls
// it as it starts, as does a test that looks at the real boxes.
void installMsgBoxWindow();

} // namespace qm
