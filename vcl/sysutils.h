// The run-time library's text type, error classes and number conversions.
#pragma once

#include <QString>

using String = QString;

class TObject
{
  public:
    TObject() = default;
    TObject(const TObject &) = default;
    TObject &operator=(const TObject &) = default;
    virtual ~TObject();
};

class Exception : public TObject
{
  public:
    explicit Exception(const String &Msg);
    String Message() const;

  private:
    String message_;
};

class EConvertError : public Exception
{
  public:
    using Exception::Exception;
};

// Decimal with an optional sign after leading blanks, or hexadecimal after `$` or `0x`;
// anything else, trailing blanks included, and any value outside 32 bits raises EConvertError.
int StrToInt(const String &S);
String IntToStr(int Value);
// Upper-case, at least Digits digits; a negative value shows its 32-bit two's complement.
String IntToHex(int Value, int Digits);
