/*
 * Turns layout text into a tree of FormObject nodes, each holding its properties and child
 * objects, without checking that a class or property exists. Lexer cuts the bytes into tokens on
 * demand, and Parser, a recursive descent over those tokens, asks for them with one token of
 * lookahead. Every syntax error goes through ReadError, which throws, so a caller gets either the
 * whole tree or an EReadError with the line number. The lexer points into the caller's bytes,
 * which must stay unchanged while parsing runs; the finished tree holds copies.
 */
#include "vcl/formtext.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "vcl/digits.h"

// Layout names ignore case. The length test and the exact match come first, so the slower
// case-folding comparison runs only for equally long texts that differ.
bool SameIdent(QStringView A, QLatin1String B)
{
    return A.size() == B.size() && (A == B || A.compare(B, Qt::CaseInsensitive) == 0);
}

void ReadError(int Line, const String &What)
{
    // What is filled in last, so a percent sign quoted from the layout is not taken for a place
    // marker.
    throw EReadError(QStringLiteral("Line %1: %2").arg(Line).arg(What));
}

namespace
{

// Real forms nest a few levels; the bound keeps hostile text from exhausting the stack.
constexpr int kMaxDepth = 64;

// The kind tells which field counts: text for Identifier and String, integer for Integer, symbol
// for Symbol. End is the default, and line is set for it too, so errors at the end of the text can
// name a line.
struct Token {
    enum Kind { End, Identifier, Integer, String, Symbol };
    Kind kind = End;
    int line = 1;
    QString text;
    int integer = 0;
    char symbol = 0;
};

bool IsIdentStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

class Lexer
{
  public:
    explicit Lexer(const QByteArray &text) : p_(text.constData()), end_(p_ + text.size()) {}

    // The reference stays good only until the token is taken and another is scanned, so use it
    // before parsing on.
    const Token &Peek()
    {
        if (!peeked_) {
            next_ = Scan();
            peeked_ = true;
        }
        return next_;
    }

    Token Next()
    {
        Peek();
        peeked_ = false;
        // The token is moved out of next_, which is harmless because peeked_ is already false and
        // the next Peek scans afresh.
        return std::move(next_);
    }

  private:
    Token Scan()
    {
        SkipBlanks();
        Token t;
        // Taken after the blanks are skipped, so the token carries the line it starts on.
        t.line = line_;
        if (p_ == end_)
            return t;
        const char c = *p_;
        if (IsIdentStart(c)) {
            const char *start = p_;
            while (p_ != end_ && (IsIdentStart(*p_) || IsDigit(*p_)))
                ++p_;
            t.kind = Token::Identifier;
            // Only ASCII letters, digits and underscores get here, so Latin-1 loses nothing.
            t.text = QString::fromLatin1(start, p_ - start);
        } else if (IsDigit(c) || c == '$' ||
                   ((c == '-' || c == '+') && p_ + 1 != end_ && IsDigit(p_[1]))) {
            // A sign belongs to a number only when a decimal digit follows directly: +5 is an
            // integer, while the + before a quoted string falls through to the symbols. A minus
            // elsewhere, as in -$10, is an invalid character.
            t.kind = Token::Integer;
            t.integer = ScanInteger();
        } else if (c == '\'' || c == '#') {
            t.kind = Token::String;
            t.text = ScanString();
        } else if (QByteArrayView("=:[](),+.").contains(c)) {
            t.kind = Token::Symbol;
            t.symbol = c;
            ++p_;
        } else {
            // Unsigned, so that a byte above 127 is reported by its positive code.
            const auto code = static_cast<unsigned char>(c);
            ReadError(line_, code > 32 && code < 127
                                 ? QStringLiteral("invalid character '%1'").arg(QChar(code))
                                 : QStringLiteral("invalid character #%1").arg(code));
        }
        return t;
    }

    void SkipBlanks()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) {
            if (*p_ == '\n')
                ++line_;
            ++p_;
        }
    }

    int ScanInteger()
    {
        const bool hex = *p_ == '$';
        const bool negative = *p_ == '-';
        if (hex || *p_ == '-' || *p_ == '+')
            ++p_;
        const int base = hex ? 16 : 10;
        const char *digits = p_;
        while (p_ != end_ && DigitValue(*p_, base) >= 0)
            ++p_;
        // A number must end cleanly: a lone $, 12ab and 1.5 are all refused here instead of being
        // split into two tokens.
        if (p_ == digits || (p_ != end_ && (IsIdentStart(*p_) || IsDigit(*p_) || *p_ == '.')))
            ReadError(line_, QStringLiteral("invalid number"));
        // The sign goes along with the digits because the range depends on it: 2147483648 fits a
        // 32-bit int only when negative.
        const std::optional<int> value =
            DigitsToInt(QString::fromLatin1(digits, p_ - digits), base, negative);
        if (!value)
            ReadError(line_, QStringLiteral("number out of range"));
        return *value;
    }

    // Quoted runs and #nn character codes written next to each other make one string.
    QString ScanString()
    {
        QString s;
        while (p_ != end_ && (*p_ == '\'' || *p_ == '#')) {
            if (*p_ == '#') {
                ++p_;
                const bool hex = p_ != end_ && *p_ == '$';
                if (hex)
                    ++p_;
                std::uint32_t code = 0;
                int digits = 0;
                for (; p_ != end_; ++p_, ++digits) {
                    const int d = DigitValue(*p_, hex ? 16 : 10);
                    if (d < 0)
                        break;
                    code = code * (hex ? 16 : 10) + d;
                    // Checked after each digit, so code can't overflow however many digits follow.
                    // For #65536 it holds 6553, then 65536, and raises. Each code is one UTF-16
                    // unit, so a character beyond 0xFFFF takes two codes.
                    if (code > 0xFFFF)
                        ReadError(line_, QStringLiteral("character code out of range"));
                }
                if (digits == 0)
                    ReadError(line_, QStringLiteral("character code expected"));
                s += QChar(static_cast<char16_t>(code));
                continue;
            }
            ++p_;
            // Most runs hold no doubled quote: taken as they stand, in one piece.
            const char *close = p_;
            while (close != end_ && *close != '\'' && *close != '\n' && *close != '\r')
                ++close;
            // A quote followed by another quote is not the end of the run. In that case, or when
            // the line ends first, p_ has not moved and the loop below reads the run again from
            // its start.
            if (close != end_ && *close == '\'' && (close + 1 == end_ || close[1] != '\'')) {
                s += QString::fromUtf8(p_, close - p_);
                p_ = close + 1;
                continue;
            }
            // For 'It''s' the doubled quote adds one quote and the next single one ends the run,
            // giving It's. Bytes are gathered first and decoded together, since one UTF-8
            // character may span several.
            QByteArray run;
            for (;;) {
                if (p_ == end_ || *p_ == '\n' || *p_ == '\r')
                    ReadError(line_, QStringLiteral("unterminated string"));
                if (*p_ == '\'') {
                    if (p_ + 1 != end_ && p_[1] == '\'') {
                        run += '\'';
                        p_ += 2;
                        continue;
                    }
                    ++p_;
                    break;
                }
                run += *p_++;
            }
            s += QString::fromUtf8(run);
        }
        return s;
    }

    const char *p_;
    const char *end_;
    int line_ = 1;
    Token next_;
    bool peeked_ = false;
};

class Parser
{
  public:
    explicit Parser(const QByteArray &text) : lex_(text) {}

    FormObject Root()
    {
        // Exactly one outermost object is allowed; anything but blanks after its end is an error.
        FormObject root = Object(0);
        const Token t = lex_.Next();
        if (t.kind != Token::End)
            ReadError(t.line, QStringLiteral("end of text expected"));
        return root;
    }

  private:
    static bool IsKeyword(const Token &t, const char *word)
    {
        return t.kind == Token::Identifier && SameIdent(t.text, QLatin1String(word));
    }

    static bool IsSymbol(const Token &t, char c)
    {
        return t.kind == Token::Symbol && t.symbol == c;
    }

    QString Identifier(const char *what)
    {
        const Token t = lex_.Next();
        if (t.kind != Token::Identifier)
            ReadError(t.line, QStringLiteral("%1 expected").arg(QLatin1String(what)));
        return t.text;
    }

    void Expect(char c)
    {
        const Token t = lex_.Next();
        if (!IsSymbol(t, c))
            ReadError(t.line, QStringLiteral("'%1' expected").arg(QLatin1Char(c)));
    }

    FormObject Object(int depth)
    {
        const Token t = lex_.Next();
        if (!IsKeyword(t, "object"))
            ReadError(t.line, QStringLiteral("'object' expected"));
        // The outermost object has depth 0, so 64 levels pass and the 65th raises before it
        // recurses further.
        if (depth == kMaxDepth)
            ReadError(t.line, QStringLiteral("objects nested too deeply"));
        FormObject o;
        o.line = t.line;
        o.name = Identifier("component name");
        Expect(':');
        o.className = Identifier("class name");
        for (;;) {
            // Only peeked at, because Object and Property each read their own first token. The
            // keywords are tested before the property names, so no property name can begin with
            // end or object, though either may follow a dot.
            const Token &next = lex_.Peek();
            if (IsKeyword(next, "end")) {
                lex_.Next();
                return o;
            }
            if (IsKeyword(next, "object"))
                o.children.push_back(Object(depth + 1));
            else if (next.kind == Token::Identifier)
                o.properties.push_back(Property());
            else
                ReadError(next.line, next.kind == Token::End
                                         ? QStringLiteral("'end' expected")
                                         : QStringLiteral("property name expected"));
        }
    }

    FormProperty Property()
    {
        FormProperty p;
        // Read before the name is taken, so the property keeps the line of its name even if its
        // value starts further down.
        p.line = lex_.Peek().line;
        p.name = Identifier("property name");
        while (IsSymbol(lex_.Peek(), '.')) {
            lex_.Next();
            // The lexer delivers Font.Size as three tokens; they are joined again into one dotted
            // name.
            p.name += u'.';
            p.name += Identifier("property name");
        }
        Expect('=');
        p.value = Value();
        return p;
    }

    // A string, continued by `+ string` across lines.
    QString Text(const Token &first)
    {
        QString s = first.text;
        while (IsSymbol(lex_.Peek(), '+')) {
            lex_.Next();
            const Token t = lex_.Next();
            if (t.kind != Token::String)
                ReadError(t.line, QStringLiteral("string expected"));
            s += t.text;
        }
        return s;
    }

    FormValue Value()
    {
        const Token t = lex_.Next();
        FormValue v;
        switch (t.kind) {
        case Token::Integer:
            v.kind = FormValue::Integer;
            v.integer = t.integer;
            return v;
        case Token::Identifier:
            v.kind = FormValue::Identifier;
            v.text = t.text;
            return v;
        case Token::String:
            v.kind = FormValue::String;
            v.text = Text(t);
            return v;
        case Token::Symbol:
            if (t.symbol == '[') {
                v.kind = FormValue::Set;
                // An empty set is accepted here; past this point each comma must be followed by
                // another element, so [a,] raises.
                if (IsSymbol(lex_.Peek(), ']')) {
                    lex_.Next();
                    return v;
                }
                for (;;) {
                    v.items += Identifier("set element");
                    const Token sep = lex_.Next();
                    if (IsSymbol(sep, ']'))
                        return v;
                    if (!IsSymbol(sep, ','))
                        ReadError(sep.line, QStringLiteral("',' or ']' expected"));
                }
            }
            if (t.symbol == '(') {
                v.kind = FormValue::List;
                // List items have no commas between them: ('a' 'b') gives two items, ('a' + 'b')
                // gives one, and () gives none.
                for (;;) {
                    const Token item = lex_.Next();
                    if (IsSymbol(item, ')'))
                        return v;
                    if (item.kind != Token::String)
                        ReadError(item.line, QStringLiteral("string or ')' expected"));
                    v.items += Text(item);
                }
            }
            break;
        case Token::End: break;
        }
        // Reached by the end of the text and by symbols that open no value. ReadError throws, so
        // no value needs returning.
        ReadError(t.line, QStringLiteral("property value expected"));
    }

    Lexer lex_;
};

} // namespace

FormObject ParseForm(const QByteArray &Text)
{
    return Parser(Text).Root();
}
