#pragma once

#include "core/RunContext.h"
#include "usb/PrinterAccess.h"
#include "usb/PrinterContext.h"

// What the window's commands run with, made by main (or a test) before the window and given to
// it. The event log goes to the window's list: a line said on the window's thread at once, one
// said on another (the firmware sender's, the restart watch's) posted to the window's thread, in
// order. Waits on the window's thread keep the window alive (its wait hook); the sender's and
// the restart watch's waits end when they are asked to stop. A choice of printer by the serial
// number in its identity is looked for. Lines and the hook reach the window through Form1, so
// the context may be made before the window and outlive it.
RunContext WindowRunContext(DeviceWaits waits = {});
PrinterContext WindowPrinterContext(PrinterAccess& access, DeviceWaits waits = {});

// Shows the lines said on other threads so far that the window has not shown yet (window
// thread): a thread that has ended has then said everything in the event log.
void ShowLinesSaidElsewhere();
