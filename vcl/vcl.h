// The platform layer the panel is written against: the Windows component library's vocabulary
// mapped onto Qt Widgets.
#pragma once

#include "vcl/classes.h"
#include "vcl/dialogs.h"
#include "vcl/events.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/graphics.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"
