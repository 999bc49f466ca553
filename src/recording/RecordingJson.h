#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <optional>
#include <utility>

#include "usb/Discovery.h"
#include "usb/PrinterFailure.h"

// How a printer recording writes its values and reads them back: one JSON object a line, its
// keys in the order written (time and event first, for a person reading the file), the bytes
// that went to and came from the printer in lower-case hexadecimal, the texts sysfs gives about
// a printer (UTF-8) as JSON strings.

inline constexpr char kRecordingFormatName[] = "korvex-printer-recording";
inline constexpr int kRecordingFormatVersion = 1;

// One line of the recording, its keys kept in the order they were added.
class JsonLine {
public:
    JsonLine& Add(const char* key, const QJsonValue& value) {
        fields_.append({QString::fromLatin1(key), value});
        return *this;
    }
    JsonLine& Append(const JsonLine& more) {
        fields_ += more.fields_;
        return *this;
    }
    // The line, ending in '\n'.
    QByteArray Text() const;

private:
    QList<std::pair<QString, QJsonValue>> fields_;
};

QJsonValue HexOf(const QByteArray& bytes);
// The bytes a recording holds in hexadecimal, none recorded (no value) being no bytes. None when
// the value is anything but two hexadecimal digits per byte: a damaged recording must not stand
// for other bytes than the printer's.
std::optional<QByteArray> BytesOfHex(const QJsonValue& value);

QJsonObject JsonOfPrinter(const UsbPrinterInfo& printer);
UsbPrinterInfo PrinterOfJson(const QJsonObject& json);

QJsonObject JsonOfFailure(const PrinterFailure& failure);
PrinterFailure FailureOfJson(const QJsonObject& json);
