// Message boxes.
#pragma once

#include "vcl/sysutils.h"

// Modal, with the application's title and one OK button; returns when it is dismissed.
void ShowMessage(const String &Msg);
