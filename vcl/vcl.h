// The platform layer the panel is written against: the Windows component library's vocabulary
// mapped onto Qt Widgets.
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
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"
