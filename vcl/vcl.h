// The platform layer the panel is written against: the Windows component library's vocabulary
// mapped onto Qt Widgets, and everything else the program asks of Qt. Only this layer includes
// Qt; a program above it names no Qt type or function.
//
//   vcl/sysutils.h       String, TObject, Exception, EConvertError, StrToInt, IntToStr, IntToHex
//   vcl/classes.h        TComponent: name, tag, owner, FindComponent
//   vcl/events.h         TNotifyEvent, and the one place handlers are called (errors reported)
//   vcl/forms.h          TApplication (Application) and TForm; Initialize runs the start-up
//                        check of Qt's Wayland plugin (vcl/waylandcheck.h)
//   vcl/stdctrls.h       TButton, TGroupBox, TLabel, TCheckBox, TEdit, TComboBox
//   vcl/extctrls.h       TShape and its TBrush, TTimer
//   vcl/graphics.h       TColor and the colour constants
//   vcl/dialogs.h        ShowMessage
//   vcl/screenreaders.h  what screen readers are told: names other than the texts on screen,
//                        labels, shapes read as pictures; the controls' own interfaces
//
// Inside, not for the program: the form text parser and reader (vcl/formtext.h,
// vcl/formreader.h), fonts (vcl/fonts.h), digits (vcl/digits.h).
//
// Some members are read only by the tests (ComponentCount and Components, a combo box's Items
// and ItemIndex, a timer's Interval, a shape's Shape): they are the read half of properties
// that the layout or the panel sets, kept on purpose as the toolkit's API, so that a test
// checks what was set in the panel's own vocabulary rather than in Qt's.
#pragma once

#include "vcl/classes.h"
#include "vcl/dialogs.h"
#include "vcl/events.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/graphics.h"
#include "vcl/screenreaders.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"
