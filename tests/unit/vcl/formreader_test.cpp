/*
 * Reads layout texts into small forms with ReadForm and checks both outcomes: a good text must
 * fill the form's fields, properties and handlers, and a bad one must raise EReadError with an
 * exact message that starts with the line. The refusals run through two tables, one of whole texts
 * for TTinyForm and one that puts a single property on a chosen class of TTestForm. Each case
 * makes its own form, since reading changes it. The last test goes through Application->CreateForm
 * instead, which needs a layout resource for the class.
 */
#include <gtest/gtest.h>

#include "qt_support.h"
#include "vcl/formreader.h"
#include "vcl/formtext.h"

namespace
{

// Gives a form that nothing has been read into yet. The unique_ptr destroys it when the test ends,
// also when a failed assertion returns early.
std::unique_ptr<TTinyForm> NewTiny()
{
    return std::make_unique<TTinyForm>(Application);
}

// The tiny form with its one button; the lines go into the form and into the button.
QString Tiny(const char *formLines, const char *buttonLines = "")
{
    return QStringLiteral("object Tiny: TTinyForm\n"
                          "%1"
                          "  object Button1: TButton\n"
                          "%2"
                          "  end\n"
                          "end\n")
        .arg(QLatin1String(formLines), QLatin1String(buttonLines));
}

QString Button(const char *lines)
{
    return Tiny("", lines);
}

// message is the whole of the expected exception text, line prefix included.
struct Rejected {
    QString text;
    const char *message;
};

void PrintTo(const Rejected &r, std::ostream *os)
{
    *os << r.message;
}

class ReadFormRejects : public testing::TestWithParam<Rejected>
{
};

TEST_P(ReadFormRejects, NamingTheLine)
{
    auto form = NewTiny();
    try {
        ReadForm(form.get(), GetParam().text.toUtf8());
        // FAIL returns from the test and shows the text that was wrongly accepted. An exception of
        // another type passes the handler below and fails the case as well.
        FAIL() << "loaded:\n" << GetParam().text.toStdString();
    } catch (const EReadError &e) {
        EXPECT_EQ(e.Message(), QLatin1String(GetParam().message));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadFormRejects,
    testing::Values(
        Rejected{"object Tiny: TTinyForm\n  object Button1: TBitBtn\n  end\nend",
                 "Line 2: class TBitBtn not found"},
        Rejected{Button("    Colour = clRed\n"),
                 "Line 3: property Colour does not exist in TButton"},
        Rejected{Button("    Interval = 100\n"),
                 "Line 3: property Interval does not exist in TButton"},
        Rejected{Button("    Font.Size = 8\n"),
                 "Line 3: property Font.Size does not exist in TButton"},
        Rejected{Tiny("  Text = 'x'\n"), "Line 2: property Text does not exist in TTinyForm"},
        Rejected{Button("    OnClick = Missing\n"),
                 "Line 3: TTinyForm has no handler Missing(TObject*)"},
        Rejected{Button("    OnClick = Closing\n"),
                 "Line 3: TTinyForm has no handler Closing(TObject*)"},
        Rejected{Button("    OnClick = 'Clicked'\n"), "Line 3: invalid value for OnClick"},
        Rejected{Tiny("  OnClose = Clicked\n"),
                 "Line 2: TTinyForm has no handler Clicked(TObject*,TCloseAction&)"},
        Rejected{"object Tiny: TTinyForm\n  object Button1: TButton\n  end\n"
                 "  object button1: TButton\n  end\nend",
                 "Line 4: a component named button1 already exists"},
        Rejected{"object Tiny: TTinyForm\n  object Button1: TButton\n  end\n"
                 "  object Other: TButton\n  end\nend",
                 "Line 4: TTinyForm has no published field Other of class TButton"},
        Rejected{"object Tiny: TTinyForm\n  object width: TButton\n  end\nend",
                 "Line 2: TTinyForm has no published field width of class TButton"},
        Rejected{"object Tiny: TTinyForm\n  object Button1: TLabel\n  end\nend",
                 "Line 2: TTinyForm has no published field Button1 of class TLabel"},
        Rejected{"object Tiny: TTinyForm\nend",
                 "Line 1: no component for the field Button1 of TTinyForm"},
        Rejected{"object Form1: TForm1\nend", "Line 1: the form is a TForm1, not a TTinyForm"},
        Rejected{Button("    object Inner: TLabel\n    end\n"),
                 "Line 3: Button1 cannot hold Inner"},
        Rejected{Button("    Enabled = Maybe\n"), "Line 3: invalid value for Enabled"},
        Rejected{Button("    Left = '13'\n"), "Line 3: invalid value for Left"},
        Rejected{Button("    Width = -1\n"), "Line 3: invalid value for Width"},
        Rejected{Button("    Caption = 5\n"), "Line 3: invalid value for Caption"},
        Rejected{Button("    TabOrder = -2\n"), "Line 3: invalid value for TabOrder"},
        Rejected{Button("    Font.Height = 13\n"), "Line 3: invalid value for Font.Height"},
        Rejected{Button("    Font.Style = [fsWide]\n"), "Line 3: invalid value for Font.Style"},
        Rejected{Button("    Font.Style = fsBold\n"), "Line 3: invalid value for Font.Style"},
        Rejected{Button("    Font.Color = clPurple\n"), "Line 3: invalid value for Font.Color"},
        Rejected{Button("    Font.Charset = SYMBOL_CHARSET\n"),
                 "Line 3: invalid value for Font.Charset"},
        Rejected{Button("    Font.Name = ''\n"), "Line 3: invalid value for Font.Name"},
        Rejected{Tiny("  PixelsPerInch = 0\n"), "Line 2: invalid value for PixelsPerInch"},
        Rejected{Button("    Caption = 'open\n"), "Line 3: unterminated string"}));

// A property that some classes take, on one of each class that does not: a load error that names
// the line, also for the properties that the reader sets by the component's class. A few values
// that only a class of the test form takes are refused there too.
struct Misplaced {
    const char *cls;
    const char *field; // of that class in the test form
    const char *property;
    const char *value;
    const char *message = nullptr; // unless the property does not exist in the class
};

void PrintTo(const Misplaced &m, std::ostream *os)
{
    *os << m.property << " on " << m.cls;
}

class ReadFormRejectsAProperty : public testing::TestWithParam<Misplaced>
{
};

TEST_P(ReadFormRejectsAProperty, NamingTheLine)
{
    const Misplaced &m = GetParam();
    auto form = std::make_unique<TTestForm>(Application);
    const QString text = QStringLiteral("object TestForm: TTestForm\n"
                                        "  object %1: %2\n"
                                        "    %3 = %4\n"
                                        "  end\n"
                                        "end\n")
                             .arg(QLatin1String(m.field), QLatin1String(m.cls),
                                  QLatin1String(m.property), QLatin1String(m.value));
    try {
        ReadForm(form.get(), text.toUtf8());
        FAIL() << "loaded:\n" << text.toStdString();
    } catch (const EReadError &e) {
        // A row without a message expects the property itself to be refused, in words put together
        // from its property and class. A row with one has a property that the class knows and a
        // value that it does not take.
        const QString expected = m.message
                                     ? QLatin1String(m.message)
                                     : QStringLiteral("property %1 does not exist in %2")
                                           .arg(QLatin1String(m.property), QLatin1String(m.cls));
        EXPECT_EQ(e.Message(), "Line 3: " + expected);
    }
}

// Interval shows both kinds: on TCheckBox the property is unknown, on TTimer it exists and -1 is
// refused. Items.Strings takes a list in parentheses, so the lone string '8' is an invalid value.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadFormRejectsAProperty,
    testing::Values(Misplaced{"TCheckBox", "Check1", "Caption", "'x'"},
                    Misplaced{"TShape", "Lamp", "Caption", "'x'"},
                    Misplaced{"TEdit", "Shown", "Caption", "'x'"},
                    Misplaced{"TComboBox", "Pick", "Caption", "'x'"},
                    Misplaced{"TTimer", "Timer1", "Caption", "'x'"},
                    Misplaced{"TButton", "Button1", "Text", "'x'"},
                    Misplaced{"TLabel", "Digits", "Text", "'x'"},
                    Misplaced{"TGroupBox", "Outputs", "Text", "'x'"},
                    Misplaced{"TLabel", "Digits", "OnClick", "Clicked"},
                    Misplaced{"TShape", "Lamp", "OnClick", "Clicked"},
                    Misplaced{"TGroupBox", "Outputs", "OnClick", "Clicked"},
                    Misplaced{"TEdit", "Shown", "OnClick", "Clicked"},
                    Misplaced{"TTimer", "Timer1", "OnClick", "Clicked"},
                    Misplaced{"TLabel", "Digits", "Enabled", "True"},
                    Misplaced{"TShape", "Lamp", "Enabled", "True"},
                    Misplaced{"TTimer", "Timer1", "Left", "1"},
                    Misplaced{"TShape", "Lamp", "Font.Name", "'Arial'"},
                    Misplaced{"TCheckBox", "Check1", "Interval", "1"},
                    Misplaced{"TComboBox", "Pick", "Items.Strings", "'8'",
                              "invalid value for Items.Strings"},
                    Misplaced{"TShape", "Lamp", "Shape", "stEllipse", "invalid value for Shape"},
                    Misplaced{"TTimer", "Timer1", "Interval", "-1", "invalid value for Interval"}));

TEST(ReadForm, BindsFieldsPropertiesAndHandlers)
{
    auto form = NewTiny();
    ReadForm(form.get(), QByteArray("object Tiny: TTinyForm\n"
                                    "  Caption = 'Tiny'\n"
                                    "  object Button1: TButton\n"
                                    "    Left = 10\n"
                                    "    Top = 20\n"
                                    "    Width = 75\n"
                                    "    Height = 25\n"
                                    "    Caption = 'Go'\n"
                                    "    Tag = 7\n"
                                    "    Enabled = False\n"
                                    "    OnClick = Clicked\n"
                                    "  end\n"
                                    "end\n"));
    // ReadForm sets this pointer from the object whose name and class match the field. ASSERT
    // keeps a null from being dereferenced below.
    ASSERT_NE(form->Button1, nullptr);
    EXPECT_EQ(form->Name(), "Tiny");
    EXPECT_EQ(form->Caption(), "Tiny");
    EXPECT_EQ(form->FindComponent("BUTTON1"), form->Button1);
    EXPECT_EQ(form->Button1->Owner(), form.get());
    EXPECT_EQ(form->Button1->parentWidget(), form.get());
    EXPECT_EQ(form->Button1->geometry(), QRect(10, 20, 75, 25));
    EXPECT_EQ(form->Button1->Caption(), "Go");
    EXPECT_EQ(form->Button1->Tag(), 7);
    EXPECT_FALSE(form->Button1->Enabled());
    // The layout disabled the button, and click() does nothing on a disabled one, so without this
    // line the handler would not run. The count of 1 then shows that it was connected once, not
    // twice.
    form->Button1->SetEnabled(true);
    form->Button1->click();
    EXPECT_EQ(form->clicks, 1);
}

// At half the design resolution everything the layout gives in pixels comes out doubled, and the
// doubled fonts are past the bitmap face's one strike.
TEST(ReadForm, ScalesALayoutMadeAtAnotherResolution)
{
    auto form = NewTiny();
    // PixelsPerInch = 48 gives a factor of 2: Left 30 becomes 60 and the button's width 75 becomes
    // 150. It stands after the form's own position, size and font, so those must be scaled
    // although they come before the factor in the text.
    ReadForm(form.get(), QByteArray("object Tiny: TTinyForm\n"
                                    "  Left = 30\n"
                                    "  Top = 40\n"
                                    "  Width = 200\n"
                                    "  Height = 100\n"
                                    "  Font.Height = -10\n"
                                    "  Font.Name = 'MS Sans Serif'\n"
                                    "  PixelsPerInch = 48\n"
                                    "  object Button1: TButton\n"
                                    "    Left = 10\n"
                                    "    Top = 20\n"
                                    "    Width = 75\n"
                                    "    Height = 25\n"
                                    "  end\n"
                                    "end\n"));
    EXPECT_EQ(form->pos(), QPoint(60, 80));
    EXPECT_EQ(form->size(), QSize(400, 200));
    EXPECT_EQ(form->Button1->geometry(), QRect(20, 40, 150, 50));
    // The button has no font lines of its own; its 20 pixels are the form's Font.Height of -10,
    // doubled and passed down.
    EXPECT_EQ(form->Button1->font().pixelSize(), 20);
    // QFontInfo tells the face in use, where font().family() would repeat the one asked for.
    EXPECT_EQ(QFontInfo(form->Button1->font()).family(), "Liberation Sans");
}

TEST(CreateForm, WithoutItsLayoutResourceRaises)
{
    // Null at first, so that the check after the exception proves that CreateForm filled the
    // caller's pointer.
    TTinyForm *tiny = nullptr;
    try {
        Application->CreateForm(tiny);
        FAIL() << "created a form without a layout";
    } catch (const EResNotFound &e) {
        EXPECT_EQ(e.Message(), "Resource TTINYFORM not found");
    }
    EXPECT_NE(tiny, nullptr); // filled before the layout is read, as the platform does
    // The form survives the exception, so the test has to delete it.
    delete tiny;
}

} // namespace
