#pragma once

#include <QString>
#include <QStringView>

// A multi-line box shows each line break of a text, CR LF or the lone CR or LF of a file from
// another system, as a paragraph of its own, so the box alone cannot say which break each was.
namespace LineEnds {

// The box's raw text (paragraphs and line separators) as a text of lines: a break between lines
// that the edit left as they were is the break the earlier text had there; a break that the
// edit made is CR LF. A box holding what it was given gives back the earlier text exactly.
QString fromBox(QStringView boxText, QStringView earlier);

} // namespace LineEnds
