/*
 * Defines globals, empty at first, that startup and window code share.
 */
#include "app/WindowState.h"

QString PendingFileName;
QByteArray PrinterSerial;
QByteArray ChosenPrinter;
bool PrinterFixed = false;
QList<QByteArray> ChosenAmong;
