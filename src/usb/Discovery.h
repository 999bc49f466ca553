#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Lists the USB printer interfaces present: a description and a device path per interface, in
// device-number order. The path names the node to open and carries "vid_xxxx" and "pid_xxxx".
// Roots come from KORVEX_SYSFS_ROOT and KORVEX_DEV_ROOT when set (tests, demo printer).
void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths);
void FindUsbPrinters(QList<QByteArray>& descriptions, QList<QByteArray>& paths,
                     const QString& sysfsRoot, const QString& devRoot);
