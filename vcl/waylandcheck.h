// The start-up check of whether Qt can reach the Wayland display it would draw on.
#pragma once

// True, after one line on stderr that names the package to install, where Qt would draw through
// Wayland and abort for want of its Wayland platform plugin: no plugin where Qt looks for one,
// and no other platform among those Qt would try that could draw instead. Call it before the Qt
// application object exists.
bool ReportMissingWaylandPlugin();
