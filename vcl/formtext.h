// The text form of a component stream, parsed into a tree; no widgets are involved, so a fuzz
// target can link this alone.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "vcl/sysutils.h"

// A form's text, or what it asks of the classes, cannot be read; the message names the line.
class EReadError : public Exception
{
  public:
    using Exception::Exception;
};

[[noreturn]] void ReadError(int Line, const String &What);

// Identifiers match ignoring case, as the toolkit's do. Most are written as the classes spell
// them: the length settles nearly every other candidate, an exact compare the match.
bool SameIdent(QStringView A, QLatin1String B);

struct FormValue {
    enum Kind { Integer, String, Identifier, Set, List };
    Kind kind = Integer;
    int integer = 0;
    QString text;      // String, Identifier
    QStringList items; // Set: identifiers; List: strings
};

struct FormProperty {
    QString name; // dotted, as written: "Font.Height"
    FormValue value;
    int line = 0;
};

struct FormObject {
    QString name;
    QString className;
    int line = 0;
    std::vector<FormProperty> properties;
    std::vector<FormObject> children;
};

// `object Name: TClass`, properties `Name = value`, nested objects, `end`. Values: integers
// (decimal, `$` hex), strings ('' escapes, #nn codes, `+` continuation), identifiers, sets of
// identifiers `[a, b]` and lists of strings `( 'a' 'b' )`. Raises EReadError.
FormObject ParseForm(const QByteArray &Text);
