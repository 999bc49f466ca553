#pragma once

// Finds the first USB printer, checks its vendor, notes boot-loader mode and opens it into
// PrinterHandle. False (with the reason in the event log) when there is none, it is another
// vendor's, or it cannot be opened.
bool ConnectPrinter();
