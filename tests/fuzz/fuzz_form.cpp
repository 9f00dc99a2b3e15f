// Any bytes as the text of a form.  The reader's parse step either gives a tree whose lines lie
// in the text, or raises EReadError naming a line of the text; nothing else escapes.
#include "fuzz_check.h"
#include "vcl/formtext.h"

#include <cstdint>

namespace
{

void CheckLines(const FormObject &object, int lines)
{
    FUZZ_CHECK(object.line >= 1 && object.line <= lines);
    FUZZ_CHECK(!object.name.isEmpty() && !object.className.isEmpty());
    for (const FormProperty &property : object.properties) {
        FUZZ_CHECK(property.line >= object.line && property.line <= lines);
        FUZZ_CHECK(!property.name.isEmpty());
    }
    for (const FormObject &child : object.children) {
        FUZZ_CHECK(child.line >= object.line);
        CheckLines(child, lines);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Not copied, so that reading past the end of the input is caught.
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const int lines = int(text.count('\n')) + 1;
    try {
        CheckLines(ParseForm(text), lines);
    } catch (const EReadError &e) {
        const QString message = e.Message();
        FUZZ_CHECK(message.startsWith(QLatin1String("Line ")));
        const qsizetype colon = message.indexOf(u':');
        bool number = false;
        const int line = message.mid(5, colon - 5).toInt(&number);
        FUZZ_CHECK(colon > 5 && number && line >= 1 && line <= lines);
    }
    return 0;
}
