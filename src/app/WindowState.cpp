#include "app/WindowState.h"

QString PendingFileName;
QByteArray PrinterSerial;
