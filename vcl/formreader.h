// Builds a form from its layout text.
#pragma once

#include <QByteArray>

class TForm;

// Creates the components the text lists, owned by Form and nested as written, sets their
// properties, fills Form's published field of each component's name and binds each event to
// Form's published handler of the named method. Raises EReadError, naming the line, for an
// unknown class, property, field or handler, a duplicate name, a bad value or malformed text.
void ReadForm(TForm *Form, const QByteArray &Text);
